#pragma once

#include <QCoroTask>
#include <QString>

// The clipboard as the shell uses it: copy a secret (cleared again after a while) and clear.
class SecretClipboard {
public:
    virtual ~SecretClipboard() = default;

    virtual QCoro::Task<void> copy(QString text) = 0;
    // Never raises.
    virtual QCoro::Task<void> clear() = 0;
};
