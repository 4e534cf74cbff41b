/*
 * Serves one stored envelope from memory: downloads and uploads may first park in waitIfHeld until
 * release(), then throw any configured failure text, and otherwise read or replace the stored
 * envelope, with each upload also appended to the log.
 */
#include "InMemoryCloudStore.h"

#include <QCoroSignal>
#include <stdexcept>

QCoro::Task<void> InMemoryCloudStore::waitIfHeld(bool hold)
{
    if (!hold)
        co_return;
    ++m_waiting;
    co_await qCoro(this, &InMemoryCloudStore::released);
    --m_waiting;
}

QCoro::Task<void> InMemoryCloudStore::ensureAuthorized()
{
    ++m_authorizations;
    if (!m_authorizationError.isEmpty())
        throw std::runtime_error(m_authorizationError.toStdString());
    co_return;
}

QCoro::Task<std::optional<QString>> InMemoryCloudStore::downloadBackup()
{
    co_await waitIfHeld(m_holdDownloads);
    // Counted after the hold but before the failure check, so failed downloads count too.
    ++m_downloads;
    if (!m_downloadError.isEmpty())
        throw std::runtime_error(m_downloadError.toStdString());
    // A named copy: GCC 12 moves from a member named in co_return.
    std::optional<QString> copy = m_stored;
    co_return copy;
}

QCoro::Task<void> InMemoryCloudStore::uploadBackup(QString envelope)
{
    co_await waitIfHeld(m_holdUploads);
    if (!m_uploadError.isEmpty())
        throw std::runtime_error(m_uploadError.toStdString());
    m_uploads.append(envelope);
    m_stored = envelope;
}
