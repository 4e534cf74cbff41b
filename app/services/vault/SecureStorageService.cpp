/*
 * Keeps the language, theme and biometric-unlock settings in the preferences store, and writes
 * only go there. Each read first asks the preferences store and, only when the key is absent
 * there, looks in the keychain. A value found in the keychain is copied into the preferences and
 * then deleted from the keychain, so the next read is answered without the keychain.
 */
#include "services/vault/SecureStorageService.h"

#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

namespace {
const QString kLanguage = QStringLiteral("app_language");
const QString kTheme = QStringLiteral("app_theme");
const QString kBiometric = QStringLiteral("biometric_enabled");
} // namespace

SecureStorageService::SecureStorageService(PreferencesStore &preferences, SecureStore &keychain)
    : m_preferences(preferences), m_keychain(keychain)
{
}

QCoro::Task<std::optional<QString>> SecureStorageService::readText(QString key)
{
    // The optional is tested for presence, not content, so a stored empty text still ends the read
    // here.
    if (auto value = m_preferences.getString(key))
        co_return value;
    const auto legacy = co_await m_keychain.read(key);
    if (!legacy)
        co_return std::nullopt;
    // Preference first: if the delete fails, the preference still wins on the next read.
    m_preferences.setString(key, *legacy);
    co_await m_keychain.remove(key);
    co_return legacy;
}

QCoro::Task<std::optional<QString>> SecureStorageService::getLanguage()
{
    co_return co_await readText(kLanguage);
}

QCoro::Task<void> SecureStorageService::setLanguage(QString code)
{
    m_preferences.setString(kLanguage, code);
    co_return;
}

QCoro::Task<std::optional<QString>> SecureStorageService::getTheme()
{
    co_return co_await readText(kTheme);
}

QCoro::Task<void> SecureStorageService::setTheme(QString name)
{
    m_preferences.setString(kTheme, name);
    co_return;
}

QCoro::Task<bool> SecureStorageService::isBiometricEnabled()
{
    // A stored false also ends the read, because only whether a value exists is tested.
    if (const auto value = m_preferences.getBool(kBiometric))
        co_return *value;
    const auto legacy = co_await m_keychain.read(kBiometric);
    if (!legacy)
        co_return false;
    // Only the exact text "true" enables it; any other keychain text is migrated as false.
    const bool enabled = *legacy == QStringLiteral("true");
    m_preferences.setBool(kBiometric, enabled);
    co_await m_keychain.remove(kBiometric);
    co_return enabled;
}

QCoro::Task<void> SecureStorageService::setBiometricEnabled(bool enabled)
{
    m_preferences.setBool(kBiometric, enabled);
    co_return;
}
