#include "services/vault/MasterWrap.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/async/AwaitAll.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/SecureStore.h"
#include "services/vault/BiometricWrap.h"
#include "services/vault/CipherText.h"
#include "services/vault/KdfService.h"
#include "services/vault/KeyDerivation.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/RecoveryWrap.h"
#include "services/vault/VaultKeychain.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VerificationToken.h"

#include <openssl/crypto.h>
#include <vector>

QCoro::Task<QList<QStringList>> MasterWrap::masterCandidates()
{
    // The derivation waits for these reads, so they are asked for at once.
    return VaultKeychain::candidateLists({KeyEntry::masterSalt, KeyEntry::wrappedMaster, KeyEntry::token});
}

QCoro::Task<bool> MasterWrap::isFirstLaunch()
{
    // Read errors propagate: a keychain that cannot be read must never look like a fresh
    // installation, or set-up would overwrite a live vault.
    // The reads are asked for at once: they reach the keychain before any other start-up read,
    // and the unlock screen waits for one round of them. A set-up vault with a wrapped key is
    // known from two entries; the legacy password hash is read only when the answer may still
    // be "first launch", so that its read error too keeps set-up away.
    auto setupCompleteRead = VaultKeychain::store().read(KeyEntry::setupComplete);
    auto wrappedMasterRead = VaultKeychain::store().read(KeyEntry::wrappedMaster);
    const auto setupComplete = co_await std::move(setupCompleteRead);
    const auto wrappedMaster = co_await std::move(wrappedMasterRead);
    const bool setUp = setupComplete == QStringLiteral("true");
    if (setUp && wrappedMaster)
        co_return false;
    const auto masterHash = co_await VaultKeychain::store().read(KeyEntry::masterHash);
    co_return !(setUp && masterHash);
}

QCoro::Task<QString> MasterWrap::writeFirstWraps(QString password, SecureBytes dek)
{
    const KeyDerivation::WrappedKey master = co_await KeyDerivation::wrapKey(password, dek);
    const QString recoveryKey = RecoveryWrap::makeKeyText();
    const KeyDerivation::WrappedKey recovery = co_await KeyDerivation::wrapKey(recoveryKey, dek);
    const QString token = VerificationToken::make(dek);
    SecureStore &store = VaultKeychain::store();
    co_await store.write(KeyEntry::masterSalt, master.salt);
    co_await store.write(KeyEntry::wrappedMaster, master.wrapped);
    co_await store.write(KeyEntry::recoverySalt, recovery.salt);
    co_await store.write(KeyEntry::wrappedRecovery, recovery.wrapped);
    co_await store.write(KeyEntry::token, token);
    co_await BiometricWrap::save(dek);
    co_return recoveryKey;
}

QCoro::Task<QString> MasterWrap::setUp(QString password)
{
    const SecureBytes dek = SecureRandom::bytes(32);
    LoadedDataKey::load(dek);
    const QString recoveryKey = co_await writeFirstWraps(password, dek);
    co_await VaultKeychain::store().remove(KeyEntry::cachedPassword);
    co_await VaultKeychain::store().remove(KeyEntry::masterHash);
    co_return recoveryKey;
}

QCoro::Task<void> MasterWrap::completeSetup()
{
    co_await VaultKeychain::store().write(KeyEntry::setupComplete, QStringLiteral("true"));
}

QCoro::Task<bool> MasterWrap::unlock(QString password)
{
    const QList<QStringList> lists = co_await masterCandidates();
    const QStringList &salts = lists[0];
    const QStringList &wraps = lists[1];
    const QStringList &tokens = lists[2];
    if (salts.isEmpty() || wraps.isEmpty() || tokens.isEmpty())
        co_return co_await migrateLegacyVault(password);

    for (const QString &salt : salts) {
        SecureBytes kek;
        bool derived = false;
        try {
            kek = co_await KeyDerivation::deriveKek(password, salt);
            derived = true;
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("CryptoService: Unusable master salt: ") + describe(error));
        }
        if (!derived)
            continue;
        auto match =
            VerificationToken::findKey(kek, wraps, tokens, QStringLiteral("CryptoService: Password unlock failed: "));
        if (!match)
            continue;
        kek.clear();
        co_await VaultKeychain::settle(KeyEntry::masterSalt, salt);
        co_await VaultKeychain::settle(KeyEntry::wrappedMaster, match->wrap);
        co_await VaultKeychain::settle(KeyEntry::token, match->token);
        LoadedDataKey::load(match->dek);
        // The unlock has succeeded: what follows only tidies the keychain and never undoes it.
        co_await BiometricWrap::save(match->dek);
        co_await upgradeIfLegacy(password, salt, match->dek);
        co_await tidyAfterUnlock();
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> MasterWrap::tidyAfterUnlock()
{
    co_await KeyRewrite::loadPending();
    try {
        co_await removeLegacyTraces();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not remove legacy entries after unlock: ") +
                        describe(error));
    }
}

QCoro::Task<void> MasterWrap::removeLegacyTraces()
{
    // Awaited into a name: GCC 12 ends the awaited task of an if condition before the read
    // resumes it, and the resumed read then jumps through a freed frame.
    const auto wrappedMaster = co_await VaultKeychain::store().read(KeyEntry::wrappedMaster);
    if (!wrappedMaster)
        co_return;
    // Asked for at once, as every unlock makes these round trips to the keychain.
    std::vector<QCoro::Task<void>> removals;
    removals.push_back(VaultKeychain::store().remove(KeyEntry::dekSalt));
    removals.push_back(VaultKeychain::store().remove(KeyEntry::cachedPassword));
    removals.push_back(VaultKeychain::store().remove(KeyEntry::masterHash));
    co_await awaitAll(std::move(removals));
}

QCoro::Task<void> MasterWrap::upgradeIfLegacy(QString password, QString saltText, SecureBytes dek)
{
    try {
        if (!KeyDerivation::isLegacySalt(saltText))
            co_return;
        const KeyDerivation::WrappedKey fresh = co_await KeyDerivation::wrapKey(password, dek);
        co_await VaultKeychain::replaceWrap(KeyEntry::masterSalt, KeyEntry::wrappedMaster, fresh);
        DebugLog::write(QStringLiteral("CryptoService: upgraded master password wrap to 600000 iterations"));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: master wrap upgrade failed (vault still unlocks): ") +
                        describe(error));
    }
}

QCoro::Task<bool> MasterWrap::migrateLegacyVault(QString password)
{
    bool loadedHere = false;
    try {
        const auto dekSalt = co_await VaultKeychain::store().read(KeyEntry::dekSalt);
        const auto masterHash = co_await VaultKeychain::store().read(KeyEntry::masterHash);
        if (!dekSalt || !masterHash)
            co_return false;
        const SecureBytes passwordBytes = CipherText::secretBytes(password);
        const QString hash = StrictText::toBase64(
            Digest::sha256(QByteArray::fromRawData(passwordBytes.constData(), passwordBytes.size())));
        const QByteArray expected = masterHash->toUtf8();
        const QByteArray actual = hash.toUtf8();
        if (expected.size() != actual.size() ||
            CRYPTO_memcmp(expected.constData(), actual.constData(), size_t(actual.size())) != 0)
            co_return false;
        const auto salt = StrictText::fromBase64(*dekSalt);
        if (!salt)
            throw CryptoError("Legacy salt is not base64");
        const SecureBytes dek =
            co_await KdfService::pbkdf2Sha256(KeyDerivation::kLegacyDekIterations, passwordBytes, *salt);
        LoadedDataKey::load(dek);
        loadedHere = true;
        co_await writeFirstWraps(password, dek);
        co_await removeLegacyTraces();
        DebugLog::write(QStringLiteral("CryptoService: Successfully migrated legacy vault to Key-Wrapping"));
        co_return true;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Legacy migration failed: ") + describe(error));
    }
    // A failed migration must not leave the vault unlocked with a key whose wraps were never
    // completed.
    if (loadedHere)
        LoadedDataKey::wipe();
    co_return false;
}

QCoro::Task<void> MasterWrap::change(QString newPassword)
{
    const auto key = LoadedDataKey::shared();
    if (!key)
        throw VaultLockedError("Vault is locked. Cannot change password.");
    const KeyDerivation::WrappedKey fresh = co_await KeyDerivation::wrapKey(newPassword, *key);
    co_await VaultKeychain::replaceWrap(KeyEntry::masterSalt, KeyEntry::wrappedMaster, fresh);
}

QCoro::Task<bool> MasterWrap::verify(QString password)
{
    const QList<QStringList> lists = co_await masterCandidates();
    const QStringList &salts = lists[0];
    const QStringList &wraps = lists[1];
    const QStringList &tokens = lists[2];
    for (const QString &salt : salts) {
        SecureBytes kek;
        try {
            kek = co_await KeyDerivation::deriveKek(password, salt);
        } catch (const std::exception &) {
            continue;
        }
        const auto match = VerificationToken::findKey(kek, wraps, tokens);
        if (match) {
            const auto loaded = LoadedDataKey::shared();
            co_return !loaded || loaded->equals(match->dek);
        }
    }
    co_return false;
}
