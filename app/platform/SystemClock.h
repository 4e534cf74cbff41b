/*
 * A Clock backed by the system's real clocks, with one shared instance for the process.
 */
#pragma once

#include "platform/Clock.h"

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    static SystemClock &instance();
};
