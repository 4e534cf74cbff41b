/*
 * Declares the shell settings kept directly in the preferences store, with no migration step.
 */
#pragma once

#include "state/ShellSettingsStore.h"

class PreferencesStore;

// The shell's settings kept straight in the preferences store.
class PreferencesShellSettings final : public ShellSettingsStore {
public:
    explicit PreferencesShellSettings(PreferencesStore &preferences) : m_preferences(preferences) {}

    QCoro::Task<std::optional<QString>> getLanguage() override;
    QCoro::Task<void> setLanguage(QString code) override;
    QCoro::Task<std::optional<QString>> getTheme() override;
    QCoro::Task<void> setTheme(QString name) override;
    QCoro::Task<bool> isBiometricEnabled() override;

private:
    // Held by reference, so the preferences store must outlive this object.
    PreferencesStore &m_preferences;
};
