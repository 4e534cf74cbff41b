/*
 * Unwraps another vault's data key with its master password or recovery key and checks it against
 * that vault's verification token, then makes it this installation's key. Each adoption writes its
 * keychain entries inside a KeyEntryTransaction, so any failure puts the saved entries back. Only
 * after finish() reports success is the key loaded, the replaced key held for KeyRewrite and the
 * open database's key wrapped again.
 */
#include "services/vault/KeyAdoption.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/CryptoError.h"
#include "platform/SecureStore.h"
#include "services/vault/BiometricWrap.h"
#include "services/vault/CipherText.h"
#include "services/vault/DbKeyCustody.h"
#include "services/vault/KeyDerivation.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/KeyEntryTransaction.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/MasterWrap.h"
#include "services/vault/RecoveryWrap.h"
#include "services/vault/VaultKeychain.h"
#include "services/vault/VerificationToken.h"

QCoro::Task<std::optional<SecureBytes>> KeyAdoption::unwrapMasterKey(QString masterSalt, QString password,
                                                                     QString verificationToken, QString wrappedMaster)
{
    try {
        // A salt that cannot be decoded, or a failing derivation, lands in the outer catch: it is
        // logged and none is returned.
        const SecureBytes kek = co_await KeyDerivation::deriveKek(password, masterSalt);
        SecureBytes dek;
        bool unwrapped = false;
        try {
            dek = CipherText::openBytes(wrappedMaster, kek);
            unwrapped = true;
        } catch (const CryptoError &) {
            // A wrong password: the wrap's tag does not verify. Not an error worth a line.
        }
        // A wrap that opens is not proof on its own: the unwrapped key must also match the token.
        if (unwrapped && VerificationToken::matches(verificationToken, dek))
            co_return dek;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: External master unwrap failed: ") + describe(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<RecoveredKey>> KeyAdoption::unwrapRecoveryKey(QString recoveryKey, QString recoverySalt,
                                                                        QString verificationToken,
                                                                        QString wrappedRecovery)
{
    // Each variant costs a full derivation. Any exception, even one from the salt, only moves on
    // to the next variant, so a bad salt yields none with no log line.
    for (const QString &variant : RecoveryWrap::keyVariants(recoveryKey)) {
        try {
            const SecureBytes kek = co_await KeyDerivation::deriveKek(variant, recoverySalt);
            SecureBytes candidate = CipherText::openBytes(wrappedRecovery, kek);
            if (VerificationToken::matches(verificationToken, candidate)) {
                RecoveredKey found;
                found.dek = std::move(candidate);
                found.variant = variant;
                // Salt, wrap and token are kept as given, so adoptRecoveryKey writes the recovery
                // entries back unchanged.
                found.salt = recoverySalt;
                found.wrap = wrappedRecovery;
                found.token = verificationToken;
                co_return found;
            }
        } catch (const std::exception &) {
            // A wrong key for this variant; the next one may match.
        }
    }
    co_return std::nullopt;
}

std::optional<SecureBytes> KeyAdoption::replacedKey(const SecureBytes &dek)
{
    const auto loaded = LoadedDataKey::shared();
    // None when nothing is loaded or the loaded key already is dek: then there are no rows to
    // rewrite.
    if (loaded && !loaded->equals(dek))
        return *loaded;
    return std::nullopt;
}

QCoro::Task<void> KeyAdoption::loadAdopted(SecureBytes dek, std::optional<SecureBytes> previous)
{
    // Loaded first, because rebindOpenKey wraps the database key under the data key just loaded.
    LoadedDataKey::load(dek);
    if (previous)
        KeyRewrite::hold(*previous);
    co_await DbKeyCustody::rebindOpenKey();
}

QCoro::Task<bool> KeyAdoption::adoptMasterKey(SecureBytes dek, QString masterSalt, QString password,
                                              QString recoverySalt, QString verificationToken, QString wrappedMaster,
                                              QString wrappedRecovery)
{
    const std::optional<SecureBytes> previous = replacedKey(dek);
    // The key being adopted is the one already loaded, so the recovery entries in the keychain are
    // left as they are, not replaced.
    const bool sameKey = LoadedDataKey::isLoaded() && !previous;
    KeyEntryTransaction change;
    try {
        co_await change.begin();
        // The old key stays reachable, under the new one, until its rows are rewritten.
        if (previous)
            co_await KeyRewrite::writeTrace(*previous, dek);
        // Built step by step: GCC 12 miscompiles braced lists inside coroutines.
        QList<VaultKeychain::Entry> entries;
        entries << VaultKeychain::Entry{KeyEntry::masterSalt, masterSalt}
                << VaultKeychain::Entry{KeyEntry::wrappedMaster, wrappedMaster};
        if (!sameKey)
            entries << VaultKeychain::Entry{KeyEntry::recoverySalt, recoverySalt}
                    << VaultKeychain::Entry{KeyEntry::wrappedRecovery, wrappedRecovery};
        entries << VaultKeychain::Entry{KeyEntry::token, verificationToken};
        co_await VaultKeychain::replaceEntries(entries);
        // The biometric wrap and the setup flag are among the entries begin() saved, so a failure
        // here or later restores them too.
        co_await BiometricWrap::save(dek);
        co_await VaultKeychain::store().write(KeyEntry::setupComplete, QStringLiteral("true"));
        co_await MasterWrap::upgradeIfLegacy(password, masterSalt, dek);
        // Reached only when every write above succeeded; an exception skips it and leaves the
        // change to be undone.
        change.commit();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: External master restore failed: ") + describe(error));
    }
    // Without commit(), finish() writes the saved entries back and returns false; nothing is
    // loaded then.
    const bool changed = co_await change.finish();
    if (!changed)
        co_return false;
    co_await loadAdopted(dek, previous);
    co_return true;
}

QCoro::Task<bool> KeyAdoption::adoptRecoveryKey(RecoveredKey found, QString newPassword)
{
    const std::optional<SecureBytes> previous = replacedKey(found.dek);
    KeyEntryTransaction change;
    try {
        // Derived before anything is written.
        const KeyDerivation::WrappedKey master = co_await KeyDerivation::wrapKey(newPassword, found.dek);
        co_await change.begin();
        if (previous)
            co_await KeyRewrite::writeTrace(*previous, found.dek);
        QList<VaultKeychain::Entry> entries;
        // The master entries get a fresh salt and wrap for newPassword; the recovery entries and
        // the token are the ones that unwrapped the key.
        entries << VaultKeychain::Entry{KeyEntry::masterSalt, master.salt}
                << VaultKeychain::Entry{KeyEntry::wrappedMaster, master.wrapped}
                << VaultKeychain::Entry{KeyEntry::recoverySalt, found.salt}
                << VaultKeychain::Entry{KeyEntry::wrappedRecovery, found.wrap}
                << VaultKeychain::Entry{KeyEntry::token, found.token};
        co_await VaultKeychain::replaceEntries(entries);
        co_await BiometricWrap::save(found.dek);
        co_await VaultKeychain::store().write(KeyEntry::setupComplete, QStringLiteral("true"));
        // Given the variant that matched, not the recovery key as typed.
        co_await RecoveryWrap::upgradeIfLegacy(found.variant, found.salt, found.dek);
        change.commit();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: External recovery restore failed: ") + describe(error));
    }
    const bool changed = co_await change.finish();
    if (!changed)
        co_return false;
    co_await loadAdopted(found.dek, previous);
    co_return true;
}
