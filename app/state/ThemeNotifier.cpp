/*
 * Holds the theme mode, which starts as system and is replaced by the stored value once the
 * asynchronous load finishes. setTheme writes the stored name and takes the mode only after the
 * write. The two name functions map each mode to its stored string and back.
 */
#include "state/ThemeNotifier.h"

#include "core/DebugLog.h"
#include "state/ShellSettingsStore.h"

#include <QPointer>

ThemeNotifier::ThemeNotifier(ShellSettingsStore &settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    loadTheme();
}

QString ThemeNotifier::storedName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("ThemeMode.light");
    case ThemeMode::dark:
        return QStringLiteral("ThemeMode.dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("ThemeMode.system");
}

ThemeMode ThemeNotifier::fromStoredName(const QString &name)
{
    if (name == QLatin1String("ThemeMode.light"))
        return ThemeMode::light;
    if (name == QLatin1String("ThemeMode.dark"))
        return ThemeMode::dark;
    // Any unrecognised stored name falls back to the system mode.
    return ThemeMode::system;
}

QCoro::Task<void> ThemeNotifier::loadTheme()
{
    QPointer<ThemeNotifier> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await m_settings.getTheme();
    } catch (...) {
        // An unreadable setting keeps the system mode for this run.
        DebugLog::write(QStringLiteral("ThemeNotifier: stored theme could not be read"));
        co_return;
    }
    // With nothing stored, the current mode is kept.
    if (self && stored)
        setState(fromStoredName(*stored));
}

QCoro::Task<void> ThemeNotifier::setTheme(ThemeMode mode)
{
    QPointer<ThemeNotifier> self(this);
    // A failed write raises to the caller before the mode is taken.
    co_await m_settings.setTheme(storedName(mode));
    if (self)
        setState(mode);
}

void ThemeNotifier::setState(ThemeMode mode)
{
    if (mode == m_state)
        return;
    m_state = mode;
    emit stateChanged(mode);
}
