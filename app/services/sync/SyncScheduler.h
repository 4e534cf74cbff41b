#pragma once

#include <functional>

// What the root view asks of automatic sync: a pass after a delay, cancelling it, and a hook
// that tells when a silent sign-in starts (true) and ends (false).
class SyncScheduler {
public:
    virtual ~SyncScheduler() = default;

    virtual void schedule(int delayMs) = 0;
    virtual void cancel() = 0;
    virtual void setOnSilentAuth(std::function<void(bool running)> callback) = 0;
};
