/*
 * Keeps entries in a map; while hold() is in effect, each write waits for the released signal and
 * counts itself in pendingWrites. release() clears the hold and wakes every waiting write at once;
 * reads and removes never wait.
 */
#include "support/HeldSecureStore.h"

#include <QCoroSignal>

QCoro::Task<std::optional<QString>> HeldSecureStore::read(QString key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> HeldSecureStore::write(QString key, QString value)
{
    if (m_holding) {
        ++m_pending;
        co_await qCoro(this, &HeldSecureStore::released);
        --m_pending;
    }
    m_entries.insert(key, value);
}

QCoro::Task<void> HeldSecureStore::remove(QString key)
{
    m_entries.remove(key);
    co_return;
}

void HeldSecureStore::release()
{
    m_holding = false;
    emit released();
}
