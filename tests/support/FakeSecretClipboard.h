#pragma once

#include "services/items/SecretClipboard.h"

#include <QStringList>
#include <functional>

// Records copies and clears; onClear lets a test see the order of events.
class FakeSecretClipboard final : public SecretClipboard {
public:
    QStringList copies;
    int clears = 0;
    QString text;
    std::function<void()> onClear;

    QCoro::Task<void> copy(QString value) override
    {
        copies.append(value);
        text = value;
        co_return;
    }
    QCoro::Task<void> clear() override
    {
        ++clears;
        text.clear();
        if (onClear)
            onClear();
        co_return;
    }
};
