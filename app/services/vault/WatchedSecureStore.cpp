/*
 * Forwards reads, writes and removals to the inner store. Around each write or removal it reports
 * the entry before the operation, and again after it ends or fails, so an answer kept on either
 * side of the change is dropped.
 */
#include "services/vault/WatchedSecureStore.h"

// Each operation takes what it needs before it waits: another store may be installed meanwhile.

QCoro::Task<std::optional<QString>> WatchedSecureStore::read(QString key)
{
    SecureStore &inner = *m_inner;
    co_return co_await inner.read(std::move(key));
}

QCoro::Task<void> WatchedSecureStore::write(QString key, QString value)
{
    SecureStore &inner = *m_inner;
    // The callback is copied, like the store, before the wait.
    const std::function<void(const QString &)> changed = m_changed;
    changed(key);
    try {
        co_await inner.write(key, std::move(value));
    } catch (...) {
        // A failed write still reports the entry once more, then rethrows the error.
        changed(key);
        throw;
    }
    changed(key);
}

QCoro::Task<void> WatchedSecureStore::remove(QString key)
{
    SecureStore &inner = *m_inner;
    const std::function<void(const QString &)> changed = m_changed;
    changed(key);
    try {
        co_await inner.remove(key);
    } catch (...) {
        changed(key);
        throw;
    }
    changed(key);
}
