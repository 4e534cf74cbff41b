#pragma once

#include <functional>

// Callbacks run after every lock, in the order added; they are never removed.
class LockListeners {
public:
    static void add(std::function<void()> listener);
    static void runAll();
};
