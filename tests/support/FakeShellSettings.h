/*
 * Holds the shell's language, theme and biometric flag in public fields that tests set and read
 * directly; each getter checks failReads first and each setter checks failWrites first, so a
 * failing call throws PreferencesError before any value changes.
 */
#pragma once

#include "state/ShellSettingsStore.h"

#include "platform/PreferencesStore.h"

// The shell's settings in memory; writes or reads can be made to fail.
class FakeShellSettings final : public ShellSettingsStore {
public:
    std::optional<QString> language;
    std::optional<QString> theme;
    bool biometricEnabled = false;
    bool failWrites = false;
    bool failReads = false;
    // Counts every setter call, including those that then throw because failWrites is set.
    int writes = 0;

    QCoro::Task<std::optional<QString>> getLanguage() override
    {
        checkRead();
        std::optional<QString> value = language; // GCC 12 would move from the member
        co_return value;
    }
    QCoro::Task<void> setLanguage(QString code) override
    {
        checkWrite();
        language = code;
        co_return;
    }
    QCoro::Task<std::optional<QString>> getTheme() override
    {
        checkRead();
        std::optional<QString> value = theme; // GCC 12 would move from the member
        co_return value;
    }
    QCoro::Task<void> setTheme(QString name) override
    {
        checkWrite();
        theme = name;
        co_return;
    }
    QCoro::Task<bool> isBiometricEnabled() override
    {
        checkRead();
        co_return biometricEnabled;
    }

private:
    void checkRead() const
    {
        if (failReads)
            throw PreferencesError("preferences unreadable");
    }
    void checkWrite()
    {
        // Counting comes before the throw so a test can see that a write was attempted even when
        // it failed.
        ++writes;
        if (failWrites)
            throw PreferencesError("preferences not writable");
    }
};
