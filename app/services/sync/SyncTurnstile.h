#pragma once

#include <coroutine>
#include <deque>

// Lets one sync operation that writes items or uploads run at a time; the next waits its turn,
// in the order of arrival. Without it a restore that adopts another key while a pass is
// suspended would let the pass write rows under the old key and upload an envelope whose items
// no key can read. Single-threaded (the UI loop); waiters are resumed from the event loop.
class SyncTurnstile {
public:
    // Held for the whole operation; passing it on when destroyed.
    class Turn {
    public:
        explicit Turn(SyncTurnstile *turnstile) : m_turnstile(turnstile) {}
        Turn(Turn &&other) noexcept : m_turnstile(other.m_turnstile) { other.m_turnstile = nullptr; }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn();

    private:
        SyncTurnstile *m_turnstile;
    };

    class Awaiter {
    public:
        explicit Awaiter(SyncTurnstile *turnstile) : m_turnstile(turnstile) {}
        bool await_ready() const noexcept { return !m_turnstile->m_busy; }
        void await_suspend(std::coroutine_handle<> waiter) { m_turnstile->m_waiters.push_back(waiter); }
        Turn await_resume() noexcept
        {
            m_turnstile->m_busy = true;
            return Turn(m_turnstile);
        }

    private:
        SyncTurnstile *m_turnstile;
    };

    // co_await turnstile.wait() gives the Turn once every earlier holder has let go.
    Awaiter wait() { return Awaiter(this); }
    bool isBusy() const { return m_busy; }
    int waitingCount() const { return int(m_waiters.size()); }

private:
    void pass();

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
