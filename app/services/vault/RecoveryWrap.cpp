/*
 * Handles the recovery-key wrap of the data key. makeKeyText creates a grouped key, keyVariants
 * turns typed input into spellings to try, and findKey tries every salt with every spelling until
 * the verification token confirms a key. resetWithFoundKey then rewrites the master wrap under a
 * new password inside a keychain transaction and loads the key. metadata reads the entries that
 * sync envelopes carry and caches them per unlock.
 */
#include "services/vault/RecoveryWrap.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/SecureStore.h"
#include "services/vault/BiometricWrap.h"
#include "services/vault/DbKeyCustody.h"
#include "services/vault/KeyDerivation.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/KeyEntryTransaction.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/RecoveryMetadataCache.h"
#include "services/vault/VaultKeychain.h"
#include "services/vault/VerificationToken.h"

#include <nlohmann/json.hpp>

QString RecoveryWrap::makeKeyText()
{
    // Sixteen random bytes give 22 base64url characters without padding, more than the 16 kept.
    const SecureBytes random = SecureRandom::bytes(16);
    QString text = StrictText::toBase64Url(random.toByteArray());
    text.remove(QLatin1Char('='));
    // After these replacements and the uppercasing, the text holds only capital letters and
    // digits.
    text.replace(QLatin1Char('-'), QLatin1Char('A'));
    text.replace(QLatin1Char('_'), QLatin1Char('B'));
    text = text.toUpper().left(16);
    return text.mid(0, 4) + QLatin1Char('-') + text.mid(4, 4) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') +
           text.mid(12, 4);
}

QStringList RecoveryWrap::keyVariants(const QString &input)
{
    QStringList variants;
    const QString trimmed = input.trimmed();
    // Example: " abcd efgh-ijkl mnop " yields "abcd efgh-ijkl mnop", then "ABCDEFGHIJKLMNOP", then
    // "ABCD-EFGH-IJKL-MNOP".
    variants << trimmed;
    QString normalised = trimmed;
    normalised.remove(QLatin1Char(' '));
    normalised.remove(QLatin1Char('-'));
    normalised = normalised.toUpper();
    variants << normalised;
    // The dashed form is rebuilt only for 16 characters, the length makeKeyText produces.
    if (normalised.size() == 16)
        variants << normalised.mid(0, 4) + QLatin1Char('-') + normalised.mid(4, 4) + QLatin1Char('-') +
                        normalised.mid(8, 4) + QLatin1Char('-') + normalised.mid(12, 4);
    return variants;
}

QCoro::Task<std::optional<RecoveredKey>> RecoveryWrap::findKey(QString recoveryKey)
{
    // Named first: GCC 12 cannot keep a braced list alive across the suspension of a coroutine.
    QStringList keys;
    keys << KeyEntry::recoverySalt << KeyEntry::wrappedRecovery << KeyEntry::token;
    const QList<QStringList> lists = co_await VaultKeychain::candidateLists(std::move(keys));
    const QStringList &salts = lists[0];
    const QStringList &wraps = lists[1];
    const QStringList &tokens = lists[2];
    // If any of the three lists is empty there is no recovery wrap to try, which is a plain
    // no-match rather than an error.
    if (salts.isEmpty() || wraps.isEmpty() || tokens.isEmpty())
        co_return std::nullopt;
    const QStringList variants = keyVariants(recoveryKey);
    // Each salt is tried with every spelling before the next salt, and each try is a full key
    // derivation.
    for (const QString &salt : salts) {
        for (const QString &variant : variants) {
            SecureBytes kek;
            bool derived = false;
            try {
                kek = co_await KeyDerivation::deriveKek(variant, salt);
                derived = true;
            } catch (const std::exception &error) {
                // A salt that cannot be derived from is logged and skipped, so the remaining
                // candidates still get their turn.
                DebugLog::write(QStringLiteral("CryptoService: Unusable recovery salt: ") + describe(error));
            }
            if (!derived)
                continue;
            auto match = VerificationToken::findKey(kek, wraps, tokens);
            if (!match)
                continue;
            // The matching variant is kept because upgradeIfLegacy rewraps under exactly that
            // spelling.
            RecoveredKey found;
            found.dek = std::move(match->dek);
            found.variant = variant;
            found.salt = salt;
            found.wrap = match->wrap;
            found.token = match->token;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> RecoveryWrap::resetWithFoundKey(RecoveredKey found, QString newPassword)
{
    // Any throw before commit skips it; finish decides the outcome, and only a true result goes on
    // to load the key.
    KeyEntryTransaction change;
    try {
        // Derived before anything is written.
        const KeyDerivation::WrappedKey master = co_await KeyDerivation::wrapKey(newPassword, found.dek);
        co_await change.begin();
        co_await VaultKeychain::settle(KeyEntry::recoverySalt, found.salt);
        co_await VaultKeychain::settle(KeyEntry::wrappedRecovery, found.wrap);
        co_await VaultKeychain::settle(KeyEntry::token, found.token);
        co_await VaultKeychain::replaceWrap(KeyEntry::masterSalt, KeyEntry::wrappedMaster, master);
        co_await BiometricWrap::save(found.dek);
        // Its own failures are logged inside it, so a failed upgrade does not stop the commit.
        co_await upgradeIfLegacy(found.variant, found.salt, found.dek);
        change.commit();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Password reset with recovery key failed: ") + describe(error));
    }
    const bool changed = co_await change.finish();
    if (!changed)
        co_return false;
    // The key is loaded only once the keychain change has been committed; the rewrite pick-up and
    // the database rebind follow it.
    LoadedDataKey::load(found.dek);
    co_await KeyRewrite::loadPending();
    co_await DbKeyCustody::rebindOpenKey();
    co_return true;
}

QCoro::Task<bool> RecoveryWrap::reset(QString recoveryKey, QString newPassword)
{
    std::optional<RecoveredKey> found;
    try {
        // Lookup errors are logged and end as a plain false.
        found = co_await findKey(recoveryKey);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Password reset with recovery key failed: ") + describe(error));
    }
    if (!found)
        co_return false;
    co_return co_await resetWithFoundKey(std::move(*found), newPassword);
}

QCoro::Task<void> RecoveryWrap::upgradeIfLegacy(QString variant, QString saltText, SecureBytes dek)
{
    try {
        if (!KeyDerivation::isLegacySalt(saltText))
            co_return;
        const KeyDerivation::WrappedKey fresh = co_await KeyDerivation::wrapKey(variant, dek);
        co_await VaultKeychain::replaceWrap(KeyEntry::recoverySalt, KeyEntry::wrappedRecovery, fresh);
        DebugLog::write(QStringLiteral("CryptoService: upgraded recovery key wrap to 600000 iterations"));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: recovery wrap upgrade failed: ") + describe(error));
    }
}

QCoro::Task<std::optional<nlohmann::ordered_json>> RecoveryWrap::metadata()
{
    // Read once per unlock: every export of the bridge and every sync upload carries it.
    RecoveryMetadataCache &cache = VaultKeychain::recoveryMetadata();
    const auto unlockedWith = LoadedDataKey::shared();
    if (unlockedWith) {
        // The cache is used only while a key is loaded; a locked vault reads the keychain every
        // time.
        if (const auto &held = cache.held()) {
            std::optional<nlohmann::ordered_json> copy = *held;
            co_return copy;
        }
    }
    // Taken before the first read, so a clear during the five reads makes fill ignore their
    // result.
    const std::uint64_t generation = cache.generation();
    SecureStore &store = VaultKeychain::store();
    const auto recoverySalt = co_await store.read(KeyEntry::recoverySalt);
    const auto wrappedRecovery = co_await store.read(KeyEntry::wrappedRecovery);
    const auto token = co_await store.read(KeyEntry::token);
    const auto masterSalt = co_await store.read(KeyEntry::masterSalt);
    const auto wrappedMaster = co_await store.read(KeyEntry::wrappedMaster);
    std::optional<nlohmann::ordered_json> metadata;
    // Without all three recovery entries the result is none, even when master entries exist; the
    // master entries are added only when present.
    if (recoverySalt && wrappedRecovery && token) {
        nlohmann::ordered_json map = nlohmann::ordered_json::object();
        map["recovery_salt"] = recoverySalt->toStdString();
        map["wrapped_dek_recovery"] = wrappedRecovery->toStdString();
        map["verification_token"] = token->toStdString();
        if (masterSalt)
            map["master_salt"] = masterSalt->toStdString();
        if (wrappedMaster)
            map["wrapped_dek_master"] = wrappedMaster->toStdString();
        metadata = std::move(map);
    }
    // Kept only for the unlock it was read in (a lock or unlock meanwhile moved the generation).
    if (unlockedWith && LoadedDataKey::shared() == unlockedWith)
        cache.fill(generation, metadata);
    co_return metadata;
}
