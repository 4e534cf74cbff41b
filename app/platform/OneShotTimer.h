#pragma once

#include <functional>

// A restartable one-shot timer, injectable so that tests fire it when they choose.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Replaces any pending run: fire() is called once, delayMs from now.
    virtual void start(int delayMs, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};
