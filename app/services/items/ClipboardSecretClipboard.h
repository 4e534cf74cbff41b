#pragma once

#include "services/items/SecretClipboard.h"

class ClipboardService;

// The shell's clipboard over the clipboard service (cleared 60 seconds after a copy).
class ClipboardSecretClipboard final : public SecretClipboard {
public:
    explicit ClipboardSecretClipboard(ClipboardService &service) : m_service(service) {}

    QCoro::Task<void> copy(QString text) override;
    QCoro::Task<void> clear() override;

private:
    ClipboardService &m_service;
};
