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
    const std::function<void()> changed = m_changed;
    changed();
    try {
        co_await inner.write(std::move(key), std::move(value));
    } catch (...) {
        changed();
        throw;
    }
    changed();
}

QCoro::Task<void> WatchedSecureStore::remove(QString key)
{
    SecureStore &inner = *m_inner;
    const std::function<void()> changed = m_changed;
    changed();
    try {
        co_await inner.remove(std::move(key));
    } catch (...) {
        changed();
        throw;
    }
    changed();
}
