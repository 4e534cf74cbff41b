#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The user settings that the shell reads and writes: interface language, theme and whether
// biometric unlock is on. Errors of the underlying store reach the caller.
class ShellSettingsStore {
public:
    virtual ~ShellSettingsStore() = default;

    virtual QCoro::Task<std::optional<QString>> getLanguage() = 0;
    virtual QCoro::Task<void> setLanguage(QString code) = 0;
    virtual QCoro::Task<std::optional<QString>> getTheme() = 0;
    virtual QCoro::Task<void> setTheme(QString name) = 0;
    virtual QCoro::Task<bool> isBiometricEnabled() = 0;
};
