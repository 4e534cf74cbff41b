#pragma once

#include "services/SecretClipboard.h"

#include <QTimer>
#include <optional>

// The system clipboard for secrets: marked for clipboard managers as a password and emptied
// 60 seconds after the last copy when it still holds the copied text (or no text at all).
class SystemSecretClipboard final : public QObject, public SecretClipboard {
    Q_OBJECT
public:
    explicit SystemSecretClipboard(int clearDelayMs = 60000, QObject *parent = nullptr);

    QCoro::Task<void> copy(QString text) override;
    QCoro::Task<void> clear() override;

private:
    QTimer m_clearTimer;
    std::optional<QString> m_lastCopied;
};
