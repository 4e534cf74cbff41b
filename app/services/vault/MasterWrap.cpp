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
#include "services/vault/DbKeyCustody.h"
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
#include <optional>
#include <vector>

namespace {

// The keychain reads of one password unlock that wait for nothing: the copies of the master
// entries (read with the candidates), and the entries that the unlock tidies, read while the
// derivation runs. They serve the settling and the tidying of this unlock only and are
// forgotten when it ends.
class UnlockReads {
public:
    UnlockReads() = default;
    UnlockReads(const UnlockReads &) = delete;
    UnlockReads &operator=(const UnlockReads &) = delete;
    ~UnlockReads()
    {
        VaultKeychain::forgetKeptReads(entries());
        if (!m_unlocked)
            DbKeyCustody::forgetReads();
    }

    // The database key's entries are kept beyond the unlock for the open that follows it, which
    // forgets them; an unlock that fails forgets them here.
    void unlocked() { m_unlocked = true; }

    // In rounds of no more calls at once than the candidate reads make; the last one is what the
    // database's open reads first.
    static QCoro::Task<void> readAhead()
    {
        // Named: GCC 12 cannot pass a braced list to a coroutine inside a coroutine.
        const QStringList first{KeyEntry::rewritePrevious, KeyEntry::wrappedBiometric,
                                KeyEntry::wrappedBiometric + KeyEntry::misplaced, KeyEntry::biometricKek};
        co_await VaultKeychain::readAhead(first);
        const QStringList second{KeyEntry::dekSalt, KeyEntry::cachedPassword, KeyEntry::masterHash};
        co_await VaultKeychain::readAhead(second);
        co_await DbKeyCustody::readAhead();
    }

private:
    bool m_unlocked = false;

    static QStringList entries()
    {
        QStringList keys{
            KeyEntry::rewritePrevious, KeyEntry::wrappedBiometric, KeyEntry::wrappedBiometric + KeyEntry::misplaced,
            KeyEntry::biometricKek,    KeyEntry::dekSalt,          KeyEntry::cachedPassword,
            KeyEntry::masterHash};
        const QStringList candidates{KeyEntry::masterSalt, KeyEntry::wrappedMaster, KeyEntry::token};
        for (const QString &key : candidates)
            keys << key << key + KeyEntry::misplaced;
        return keys;
    }
};

} // namespace

QCoro::Task<QList<QStringList>> MasterWrap::masterCandidates()
{
    // Asked for at once: each is a round trip to the keychain.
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
    // The salt is read in the same round for the first unlock, which starts its derivation with
    // it before its own reads are answered (see VaultKeychain::hint); its failure is the unlock's.
    auto setupCompleteRead = VaultKeychain::store().read(KeyEntry::setupComplete);
    auto wrappedMasterRead = VaultKeychain::store().read(KeyEntry::wrappedMaster);
    auto saltRead = VaultKeychain::store().read(KeyEntry::masterSalt);
    try {
        const auto salt = co_await std::move(saltRead);
        if (salt)
            VaultKeychain::rememberHint(KeyEntry::masterSalt, *salt);
    } catch (const std::exception &) {
    }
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
    // Nothing else writes these entries while the unlock runs: the access state runs one unlock
    // at a time, and the other writers need a loaded key. Should anything write one through this
    // keychain all the same (a fingerprint accepted meanwhile), its kept answer is dropped.
    UnlockReads reads;
    // The derivation needs only a salt. It starts at once with the salt last read, while the
    // candidates are asked for; their answer decides, and another salt there is derived anew.
    // Named: GCC 12 mishandles awaited temporaries that own resources.
    std::optional<QCoro::Task<SecureBytes>> firstDerivation;
    const QString hintedSalt = VaultKeychain::hint(KeyEntry::masterSalt);
    if (!hintedSalt.isEmpty())
        firstDerivation.emplace(KeyDerivation::deriveKek(password, hintedSalt));
    const QStringList wrapsAndTokens{KeyEntry::wrappedMaster, KeyEntry::token};
    auto saltsRead = VaultKeychain::candidates(KeyEntry::masterSalt, true);
    auto othersRead = VaultKeychain::candidateLists(wrapsAndTokens, true);
    QStringList salts;
    std::exception_ptr readFailure;
    try {
        salts = co_await std::move(saltsRead);
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (!salts.isEmpty() && salts.first() != hintedSalt) {
        // The keychain holds another salt now: what the old one gives is of no use.
        if (firstDerivation) {
            try {
                (void)co_await std::move(*firstDerivation);
            } catch (const std::exception &) {
            }
        }
        firstDerivation.emplace(KeyDerivation::deriveKek(password, salts.first()));
    }
    QList<QStringList> others;
    try {
        others = co_await std::move(othersRead);
    } catch (...) {
        if (!readFailure)
            readFailure = std::current_exception();
    }
    if (readFailure || salts.isEmpty() || others[0].isEmpty() || others[1].isEmpty()) {
        // Not used: awaited only so that it ends before the unlock does.
        if (firstDerivation) {
            try {
                (void)co_await std::move(*firstDerivation);
            } catch (const std::exception &) {
            }
        }
        if (readFailure)
            std::rethrow_exception(readFailure);
        co_return co_await migrateLegacyVault(password);
    }
    const QStringList &wraps = others[0];
    const QStringList &tokens = others[1];

    std::optional<QCoro::Task<void>> readAhead;
    for (const QString &salt : salts) {
        SecureBytes kek;
        bool derived = false;
        try {
            // The derivation runs on a pool thread from this call on; what the unlock reads after
            // it, and what does not depend on it, is read meanwhile.
            auto derivation = firstDerivation ? std::move(*firstDerivation) : KeyDerivation::deriveKek(password, salt);
            firstDerivation.reset();
            if (!readAhead)
                readAhead.emplace(UnlockReads::readAhead());
            kek = co_await std::move(derivation);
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
        co_await std::move(*readAhead);
        readAhead.reset();
        const QList<VaultKeychain::Entry> verified{
            {KeyEntry::masterSalt, salt}, {KeyEntry::wrappedMaster, match->wrap}, {KeyEntry::token, match->token}};
        co_await VaultKeychain::settleAll(verified);
        VaultKeychain::rememberHint(KeyEntry::masterSalt, salt);
        LoadedDataKey::load(match->dek);
        reads.unlocked();
        // The unlock has succeeded: what follows only tidies the keychain and never undoes it.
        co_await tidyAfterPasswordUnlock(password, salt, match->dek);
        co_return true;
    }
    if (readAhead)
        co_await std::move(*readAhead);
    co_return false;
}

QCoro::Task<void> MasterWrap::tidyAfterPasswordUnlock(QString password, QString saltText, SecureBytes dek)
{
    // Separate entries each: asked for at once. With the answers read during the derivation an
    // unlock whose keychain holds nothing to tidy makes no round trip here.
    std::vector<QCoro::Task<void>> first;
    first.push_back(BiometricWrap::save(dek));
    first.push_back(upgradeIfLegacy(password, saltText, dek));
    first.push_back(KeyRewrite::loadPending());
    co_await awaitAll(std::move(first));
    try {
        // The master wrap exists: it has just been settled.
        co_await removeLegacyEntries();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not remove legacy entries after unlock: ") +
                        describe(error));
    }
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
    co_await removeLegacyEntries();
}

QCoro::Task<void> MasterWrap::removeLegacyEntries()
{
    // Asked for at once, as every unlock makes these round trips to the keychain.
    const QStringList legacy{KeyEntry::dekSalt, KeyEntry::cachedPassword, KeyEntry::masterHash};
    co_await VaultKeychain::removeUnlessAbsent(legacy);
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
