#pragma once

#include <QCoroTask>
#include <QObject>

class ShellSettingsStore;

enum class ThemeMode { system, light, dark };

// The chosen theme mode, loaded once from the settings and written back on every choice.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ThemeNotifier(ShellSettingsStore &settings, QObject *parent = nullptr);

    ThemeMode state() const { return m_state; }
    // Stores the mode, then takes it. A failed write raises and changes nothing.
    QCoro::Task<void> setTheme(ThemeMode mode);

    // "ThemeMode.system", "ThemeMode.light", "ThemeMode.dark".
    static QString storedName(ThemeMode mode);
    // Any text but the light and dark names gives the system mode.
    static ThemeMode fromStoredName(const QString &name);

signals:
    void stateChanged(ThemeMode mode);

private:
    QCoro::Task<void> loadTheme();
    void setState(ThemeMode mode);

    ShellSettingsStore &m_settings;
    ThemeMode m_state = ThemeMode::system;
};
