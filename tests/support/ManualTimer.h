#pragma once

#include "platform/OneShotTimer.h"
#include "support/FakeClock.h"

// A one-shot timer on a FakeClock: it fires only from advance(), when its time has come.
class ManualTimer final : public OneShotTimer {
public:
    explicit ManualTimer(FakeClock &clock) : m_clock(clock) {}

    void start(int delayMs, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_dueAt = m_clock.nowMs() + delayMs;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    qint64 dueAt() const { return m_dueAt; }

    // Moves the clock on in steps of a millisecond, firing the timer when it is due.
    void advance(qint64 ms)
    {
        const qint64 end = m_clock.nowMs() + ms;
        while (m_active && m_dueAt <= end) {
            m_clock.advance(m_dueAt - m_clock.nowMs());
            m_active = false;
            if (m_fire)
                m_fire();
        }
        m_clock.advance(end - m_clock.nowMs());
    }

private:
    FakeClock &m_clock;
    std::function<void()> m_fire;
    qint64 m_dueAt = 0;
    bool m_active = false;
};
