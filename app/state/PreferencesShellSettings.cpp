/*
 * Implements the shell settings on the preferences store under the keys app_language, app_theme
 * and biometric_enabled. Each coroutine makes one store call and returns its result.
 */
#include "state/PreferencesShellSettings.h"

#include "platform/PreferencesStore.h"

QCoro::Task<std::optional<QString>> PreferencesShellSettings::getLanguage()
{
    co_return m_preferences.getString(QStringLiteral("app_language"));
}

QCoro::Task<void> PreferencesShellSettings::setLanguage(QString code)
{
    m_preferences.setString(QStringLiteral("app_language"), code);
    co_return;
}

QCoro::Task<std::optional<QString>> PreferencesShellSettings::getTheme()
{
    co_return m_preferences.getString(QStringLiteral("app_theme"));
}

QCoro::Task<void> PreferencesShellSettings::setTheme(QString name)
{
    m_preferences.setString(QStringLiteral("app_theme"), name);
    co_return;
}

QCoro::Task<bool> PreferencesShellSettings::isBiometricEnabled()
{
    // A missing biometric flag reads as disabled.
    co_return m_preferences.getBool(QStringLiteral("biometric_enabled")).value_or(false);
}
