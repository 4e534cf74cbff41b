#pragma once

#include <QtGlobal>

// "Now" as milliseconds since the epoch, injectable so that tests pass fixed times.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};
