#pragma once

#include "platform/Clock.h"

// A clock that moves only when told to. advance() is time passing (both readings move); set() is
// the user setting the wall clock, which the monotonic reading does not see.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000) : m_now(startMs) {}

    qint64 nowMs() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    void set(qint64 ms) { m_now = ms; }
    void advance(qint64 ms)
    {
        m_now += ms;
        m_monotonic += ms;
    }

private:
    qint64 m_now;
    qint64 m_monotonic = 0;
};
