#pragma once

#include <QtGlobal>

// "Now", injectable so that tests pass fixed times. The wall clock (milliseconds since the epoch)
// dates things: one-time codes, stored times. Durations (idle time, lock-outs) are measured on the
// monotonic reading instead, which setting the wall clock back or forward does not move.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    // Milliseconds from an arbitrary fixed point; only differences of two readings mean anything.
    virtual qint64 monotonicMs() const = 0;
};
