#include "services/sync/SyncTurnstile.h"

#include <QCoreApplication>
#include <QTimer>

SyncTurnstile::Turn::~Turn()
{
    if (m_turnstile)
        m_turnstile->pass();
}

void SyncTurnstile::pass()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    // Stays busy: the turn goes straight to the first waiter, resumed from the event loop so
    // that the finishing operation unwinds first.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}
