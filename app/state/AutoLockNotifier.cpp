/*
 * Loads the stored auto-lock minutes once at construction. The default stays when the stored value
 * is absent, negative or unreadable. setMinutes takes and signals the new value first, then
 * persists it.
 */
#include "state/AutoLockNotifier.h"

#include "core/DebugLog.h"
#include "platform/PreferencesStore.h"

#include <limits>

namespace {
constexpr auto kKey = "auto_lock_minutes";
}

AutoLockNotifier::AutoLockNotifier(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
    try {
        const std::optional<qint64> stored = m_preferences.getInt(QLatin1String(kKey));
        // Values above the int range are clamped, so a stored 3000000000 becomes 2147483647.
        if (stored && *stored >= 0)
            setState(int(qMin<qint64>(*stored, std::numeric_limits<int>::max())));
    } catch (...) {
        DebugLog::write(QStringLiteral("AutoLockNotifier: stored minutes could not be read"));
    }
}

void AutoLockNotifier::setMinutes(int minutes)
{
    setState(minutes);
    try {
        m_preferences.setInt(QLatin1String(kKey), minutes);
    } catch (...) {
        DebugLog::write(QStringLiteral("AutoLockNotifier: minutes could not be stored"));
    }
}

void AutoLockNotifier::setState(int minutes)
{
    if (minutes == m_state)
        return;
    m_state = minutes;
    emit stateChanged(minutes);
}
