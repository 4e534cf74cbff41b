/*
 * Gives wall-clock milliseconds from QDateTime for timestamps and steady_clock milliseconds for
 * measuring intervals, through one process-wide instance.
 */
#include "platform/SystemClock.h"

#include <QDateTime>
#include <chrono>

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::monotonicMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}
