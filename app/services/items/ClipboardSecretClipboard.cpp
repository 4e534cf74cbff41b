/*
 * Adapts the clipboard service's synchronous copy and clear to the shell's coroutine clipboard
 * interface.
 */
#include "services/items/ClipboardSecretClipboard.h"

#include "services/items/ClipboardService.h"

QCoro::Task<void> ClipboardSecretClipboard::copy(QString text)
{
    m_service.copy(text);
    co_return;
}

QCoro::Task<void> ClipboardSecretClipboard::clear()
{
    m_service.clear();
    co_return;
}
