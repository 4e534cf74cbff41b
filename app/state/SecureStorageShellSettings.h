/*
 * Declares the shell settings that go through SecureStorageService rather than straight to the
 * preferences store.
 */
#pragma once

#include "state/ShellSettingsStore.h"

class SecureStorageService;

// The shell's settings through the preferences accessor (which moves old keychain entries).
class SecureStorageShellSettings final : public ShellSettingsStore {
public:
    explicit SecureStorageShellSettings(SecureStorageService &service) : m_service(service) {}

    QCoro::Task<std::optional<QString>> getLanguage() override;
    QCoro::Task<void> setLanguage(QString code) override;
    QCoro::Task<std::optional<QString>> getTheme() override;
    QCoro::Task<void> setTheme(QString name) override;
    QCoro::Task<bool> isBiometricEnabled() override;

private:
    // Held by reference, so the service must outlive this object.
    SecureStorageService &m_service;
};
