#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class PreferencesStore;
class SecureStore;

// The three user settings (language, theme, biometric unlock) in the preferences store.
// Earlier versions kept them in the keychain; the first read moves such a value over once.
class SecureStorageService {
public:
    SecureStorageService(PreferencesStore &preferences, SecureStore &keychain);

    QCoro::Task<std::optional<QString>> getLanguage();
    QCoro::Task<void> setLanguage(QString code);
    QCoro::Task<std::optional<QString>> getTheme();
    QCoro::Task<void> setTheme(QString name);
    QCoro::Task<bool> isBiometricEnabled();
    QCoro::Task<void> setBiometricEnabled(bool enabled);

private:
    QCoro::Task<std::optional<QString>> readText(QString key);

    PreferencesStore &m_preferences;
    SecureStore &m_keychain;
};
