/*
 * Collects debug-log lines for a test: constructing it routes DebugLog's hook into its list, and
 * destroying it silences the log.
 */
#pragma once

#include "core/DebugLog.h"

#include <QStringList>

// Records every debug-log line while it lives.
class LogRecorder {
public:
    LogRecorder()
    {
        DebugLog::setHook([this](const QString &line) { m_lines << line; });
    }
    ~LogRecorder() { DebugLog::silence(); }

    const QStringList &lines() const { return m_lines; }
    // Matches only the start of each line, so a prefix finds lines whatever follows it.
    bool contains(const QString &prefix) const
    {
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};
