/*
 * Sends every line through one process-wide hook, at first one printing to qDebug unquoted;
 * setHook and silence replace it.
 */
#include "core/DebugLog.h"

#include <QDebug>

namespace {
DebugLog::Hook &currentHook()
{
    static DebugLog::Hook hook = [](const QString &line) { qDebug().noquote() << line; };
    return hook;
}
} // namespace

void DebugLog::write(const QString &line)
{
    // An empty hook given to setHook drops lines rather than throwing.
    if (const auto &hook = currentHook())
        hook(line);
}

void DebugLog::setHook(Hook hook)
{
    currentHook() = std::move(hook);
}

void DebugLog::silence()
{
    currentHook() = [](const QString &) {};
}
