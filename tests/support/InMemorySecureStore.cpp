#include "support/InMemorySecureStore.h"

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key)
{
    ++m_reads;
    if (m_unavailable || m_failReads)
        throw SecureStoreError("The keychain could not be read");
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemorySecureStore::write(QString key, QString value)
{
    if (m_unavailable)
        throw SecureStoreError("The keychain could not be written");
    if (m_writesUntilFailure > 0 && --m_writesUntilFailure == 0)
        throw SecureStoreError("The keychain could not be written");
    m_writeLog.append(key);
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemorySecureStore::remove(QString key)
{
    if (m_unavailable)
        throw SecureStoreError("The keychain entry could not be removed");
    m_entries.remove(key);
    co_return;
}
