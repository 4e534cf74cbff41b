/*
 * Keeps a process-wide list of lock callbacks in a function-local static; add appends to it and
 * runAll calls each in the order added.
 */
#include "services/vault/LockListeners.h"

#include <vector>

namespace {

std::vector<std::function<void()>> &lockListenerList()
{
    static std::vector<std::function<void()>> instance;
    return instance;
}

} // namespace

void LockListeners::add(std::function<void()> listener)
{
    lockListenerList().push_back(std::move(listener));
}

void LockListeners::runAll()
{
    // A copy: a listener may add another.
    const auto listeners = lockListenerList();
    // A listener added during this loop first runs at the next lock.
    for (const auto &listener : listeners)
        listener();
}
