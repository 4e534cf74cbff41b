#pragma once

#include <QString>
#include <functional>

// The one diagnostic hook: one line per message, "Component: message". Start-up replaces it
// with a hook that discards everything; tests install one that records.
namespace DebugLog {
using Hook = std::function<void(const QString &line)>;

void write(const QString &line);
void setHook(Hook hook);
void silence();
} // namespace DebugLog
