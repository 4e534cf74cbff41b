/*
 * Forwards each shell-setting call to SecureStorageService and awaits it. Values and exceptions
 * pass through unchanged.
 */
#include "state/SecureStorageShellSettings.h"

#include "services/vault/SecureStorageService.h"

QCoro::Task<std::optional<QString>> SecureStorageShellSettings::getLanguage()
{
    co_return co_await m_service.getLanguage();
}

QCoro::Task<void> SecureStorageShellSettings::setLanguage(QString code)
{
    // The await makes a failed write raise here, as ShellSettingsStore requires.
    co_await m_service.setLanguage(std::move(code));
}

QCoro::Task<std::optional<QString>> SecureStorageShellSettings::getTheme()
{
    co_return co_await m_service.getTheme();
}

QCoro::Task<void> SecureStorageShellSettings::setTheme(QString name)
{
    co_await m_service.setTheme(std::move(name));
}

QCoro::Task<bool> SecureStorageShellSettings::isBiometricEnabled()
{
    co_return co_await m_service.isBiometricEnabled();
}
