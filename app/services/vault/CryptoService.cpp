#include "services/vault/CryptoService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/BiometricPrompt.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"
#include "services/vault/DbKeyUnavailableException.h"
#include "services/vault/KdfService.h"
#include "services/vault/RecoveryMetadataCache.h"
#include "services/vault/SaltFormatError.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"
#include "services/vault/WatchedSecureStore.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <vector>

namespace {

// Fixed forever: stored tokens and cloud backups of every installation are made with it.
const QByteArray kMarker = QByteArrayLiteral("drennvale-vault-verify-v1.0");
static_assert(sizeof("drennvale-vault-verify-v1.0") - 1 == 27);

const QString kMisplaced = QStringLiteral("__misplaced");

namespace Keys {
const QString setupComplete = QStringLiteral("setup_complete");
const QString masterSalt = QStringLiteral("master_salt");
const QString wrappedMaster = QStringLiteral("wrapped_dek_master");
const QString recoverySalt = QStringLiteral("recovery_salt");
const QString wrappedRecovery = QStringLiteral("wrapped_dek_recovery");
const QString token = QStringLiteral("verification_token");
const QString dekSalt = QStringLiteral("dek_salt");
const QString masterHash = QStringLiteral("master_hash");
const QString cachedPassword = QStringLiteral("cached_password");
const QString wrappedBiometric = QStringLiteral("wrapped_dek_biometric");
const QString biometricKek = QStringLiteral("biometric_kek");
const QString dbKeyWrapped = QStringLiteral("db_key_wrapped");
const QString dbKey = QStringLiteral("db_key");
const QString biometricEnabled = QStringLiteral("biometric_enabled");
const QString rewritePrevious = QStringLiteral("rewrite_previous_dek");
} // namespace Keys

void forgetRecoveryMetadata();

struct KeyState {
    SecureStore *store = nullptr;
    PreferencesStore *preferences = nullptr;
    BiometricPrompt *prompt = nullptr;
    // _dekBytes and _dekKey: two copies of the loaded data key, both wiped on lock. _dekKey is
    // the one object every running operation holds; it is zeroed in place, so holders see the
    // lock at their next use of it.
    std::optional<SecureBytes> dekBytes;
    std::shared_ptr<SecureBytes> dekKey;
    // The data key replaced by an adoption whose rewrite of local rows is not done yet.
    std::shared_ptr<SecureBytes> previousDek;
    // _openDbKey: the passphrase the open database was opened with.
    std::optional<SecureBytes> openDbKey;
    std::vector<std::function<void()>> lockListeners;
    // The biometric wrapping key. The Secret Service lets every program of the user read every
    // entry, so a key kept there beside its wrap would open the vault without a finger: it
    // lives in this process only, made at the first wrap of a run and wiped when the process
    // ends, and fingerprint unlock works from the first password unlock of each run on.
    std::optional<SecureBytes> biometricKek;
    // Moves on at every lock and every load of a data key: a fingerprint check that was asked
    // before either belongs to an access that is over.
    quint64 accessEpoch = 0;
    // Fingerprint checks that are waiting for a finger.
    int promptsWaiting = 0;
    // The installed store as the key hierarchy uses it: every write or removal clears the
    // recovery metadata read from it, which is otherwise kept from the first export of an
    // unlock to the next lock.
    WatchedSecureStore watchedStore{&forgetRecoveryMetadata};
    RecoveryMetadataCache recoveryMetadata;
};

KeyState &state()
{
    static KeyState instance;
    return instance;
}

void forgetRecoveryMetadata()
{
    state().recoveryMetadata.clear();
}

// The UTF-8 bytes of a secret in a wiped buffer; a text that is not valid Unicode is refused
// rather than silently altered.
SecureBytes secretBytes(const QString &secret)
{
    auto bytes = StrictText::toUtf8(secret);
    if (!bytes)
        throw CryptoError("The secret is not valid text");
    SecureBytes out(*bytes);
    SecureBytes::wipe(*bytes);
    return out;
}

// A data key zeroed in place by a lock: an operation still holding it must stop rather than
// encrypt under (or try to read with) all-zero bytes.
void requireLiveKey(const SecureBytes &key)
{
    unsigned char bits = 0;
    for (qsizetype i = 0; i < key.size(); ++i)
        bits |= key.bytes()[i];
    if (key.size() == Aes256Gcm::kKeySize && bits == 0)
        throw VaultLockedError("Vault is locked");
}

} // namespace

void CryptoService::install(SecureStore &store, PreferencesStore &preferences, BiometricPrompt *prompt)
{
    state().store = &store;
    state().watchedStore.setInner(&store);
    forgetRecoveryMetadata();
    state().preferences = &preferences;
    state().prompt = prompt;
}

SecureStore &CryptoService::store()
{
    if (!state().store)
        throw VaultStateError("The key store is not installed");
    return state().watchedStore;
}

// ---------------------------------------------------------------- cipher text form

QString CryptoService::_encryptBytesWithKey(const QByteArray &bytes, const SecureBytes &key)
{
    requireLiveKey(key);
    return StrictText::toBase64(Aes256Gcm::seal(key, bytes));
}

QByteArray CryptoService::_encryptBytesToBase64WithKey(const QByteArray &bytes, const SecureBytes &key)
{
    requireLiveKey(key);
    return Aes256Gcm::seal(key, bytes).toBase64();
}

namespace {

template <typename Text> SecureBytes openBase64(const Text &cipherText, const SecureBytes &key)
{
    requireLiveKey(key);
    const auto sealed = StrictText::fromBase64(cipherText);
    if (!sealed)
        throw CryptoError("Cipher text is not base64");
    return Aes256Gcm::open(key, *sealed);
}

} // namespace

SecureBytes CryptoService::_decryptBytesWithKey(const QString &cipherText, const SecureBytes &key)
{
    return openBase64(cipherText, key);
}

SecureBytes CryptoService::_decryptBytesWithKey(const QByteArray &cipherText, const SecureBytes &key)
{
    return openBase64(cipherText, key);
}

QString CryptoService::_encryptTextWithKey(const QString &text, const SecureBytes &key)
{
    if (text.isEmpty())
        return QString();
    const SecureBytes plain = secretBytes(text);
    return _encryptBytesWithKey(QByteArray::fromRawData(plain.constData(), plain.size()), key);
}

QString CryptoService::_decryptTextWithKey(const QString &cipherText, const SecureBytes &key)
{
    if (cipherText.isEmpty())
        return QString();
    const SecureBytes plain = _decryptBytesWithKey(cipherText, key);
    auto text = StrictText::fromUtf8(QByteArray::fromRawData(plain.constData(), plain.size()));
    if (!text)
        throw CryptoError("Decrypted text is not valid UTF-8");
    return *text;
}

std::shared_ptr<const SecureBytes> CryptoService::_loadedKey()
{
    return state().dekKey;
}

QCoro::Task<QString> CryptoService::encrypt(QString text)
{
    const auto key = _loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    co_return _encryptTextWithKey(text, *key);
}

QCoro::Task<QString> CryptoService::decrypt(QString cipherText)
{
    const auto key = _loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    try {
        co_return _decryptTextWithKey(cipherText, *key);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Decryption error: ") + describe(error));
        throw;
    }
}

QCoro::Task<QString> CryptoService::decryptWithKey(QString cipherText, SecureBytes key)
{
    co_return _decryptTextWithKey(cipherText, key);
}

SecureBytes CryptoService::_generateRandomBytes(int count)
{
    return SecureRandom::bytes(count);
}

QString CryptoService::_encodeSalt(const QByteArray &salt)
{
    return QString::number(kIterations) + QLatin1Char('$') + StrictText::toBase64(salt);
}

CryptoService::DecodedSalt CryptoService::_decodeSalt(const QString &saltText)
{
    const qsizetype dollar = saltText.indexOf(QLatin1Char('$'));
    if (dollar > 0) {
        bool isNumber = false;
        const qlonglong count = saltText.left(dollar).toLongLong(&isNumber);
        if (isNumber && count > 0) {
            if (count < 100000 || count > 10000000)
                throw SaltFormatError("Unsupported PBKDF2 iteration count: " + std::to_string(count));
            const auto salt = StrictText::fromBase64(saltText.mid(dollar + 1));
            if (!salt)
                throw CryptoError("Salt is not base64");
            return {int(count), *salt};
        }
    }
    const auto salt = StrictText::fromBase64(saltText);
    if (!salt)
        throw CryptoError("Salt is not base64");
    return {kLegacySaltIterations, *salt};
}

bool CryptoService::_isLegacySalt(const QString &saltText)
{
    return _decodeSalt(saltText).iterations < kIterations;
}

QCoro::Task<SecureBytes> CryptoService::_deriveKek(QString secret, QString saltText)
{
    const DecodedSalt decoded = _decodeSalt(saltText);
    co_return co_await KdfService::pbkdf2Sha256(decoded.iterations, secretBytes(secret), decoded.salt);
}

QCoro::Task<CryptoService::WrappedKey> CryptoService::_wrapDek(QString secret, SecureBytes key)
{
    const QString saltText = _encodeSalt(_generateRandomBytes(32).toByteArray());
    const SecureBytes kek = co_await _deriveKek(secret, saltText);
    co_return WrappedKey{saltText, _encryptBytesWithKey(QByteArray::fromRawData(key.constData(), key.size()), kek)};
}

// ---------------------------------------------------------------- key state

bool CryptoService::isUnlocked()
{
    return bool(state().dekKey);
}

void CryptoService::wipeDek()
{
    ++state().accessEpoch;
    // A fingerprint check still waiting belongs to the access that ends here.
    if (state().promptsWaiting > 0 && state().prompt)
        state().prompt->cancel();
    forgetRecoveryMetadata();
    if (state().dekBytes)
        state().dekBytes->clear();
    state().dekBytes.reset();
    // Operations that already took the shared key keep the object, not the key: its bytes are
    // zeroed here, for every holder at once.
    if (state().dekKey)
        OPENSSL_cleanse(state().dekKey->data(), size_t(state().dekKey->size()));
    state().dekKey.reset();
    if (state().previousDek)
        OPENSSL_cleanse(state().previousDek->data(), size_t(state().previousDek->size()));
    state().previousDek.reset();
}

void CryptoService::loadDek(const SecureBytes &dek)
{
    if (dek.size() != Aes256Gcm::kKeySize)
        throw CryptoError("Key must be 32 bytes");
    wipeDek();
    state().dekBytes.emplace(dek);
    state().dekKey = std::make_shared<SecureBytes>(dek);
}

void CryptoService::lock()
{
    wipeDek();
    const auto listeners = state().lockListeners;
    for (const auto &listener : listeners)
        listener();
}

void CryptoService::addLockListener(std::function<void()> listener)
{
    state().lockListeners.push_back(std::move(listener));
}

QString CryptoService::_makeVerificationToken(const SecureBytes &dek)
{
    return _encryptBytesWithKey(kMarker, dek);
}

bool CryptoService::_tokenMatches(const QString &token, const SecureBytes &dek)
{
    const SecureBytes plain = _decryptBytesWithKey(token, dek);
    const auto text = StrictText::fromUtf8(QByteArray::fromRawData(plain.constData(), plain.size()));
    if (!text)
        throw CryptoError("Verification token is not valid UTF-8");
    return text->toUtf8() == kMarker;
}

std::optional<CryptoService::DekMatch> CryptoService::matchDek(const SecureBytes &kek, const QStringList &wraps,
                                                               const QStringList &tokens, const QString &failureLog)
{
    for (const QString &wrap : wraps) {
        for (const QString &token : tokens) {
            try {
                SecureBytes dek = _decryptBytesWithKey(wrap, kek);
                if (_tokenMatches(token, dek))
                    return DekMatch{std::move(dek), wrap, token};
            } catch (const std::exception &error) {
                if (!failureLog.isEmpty())
                    DebugLog::write(failureLog + describe(error));
            }
        }
    }
    return std::nullopt;
}

QString CryptoService::_makeRecoveryKeyText()
{
    const SecureBytes random = _generateRandomBytes(16);
    QString text = StrictText::toBase64Url(random.toByteArray());
    text.remove(QLatin1Char('='));
    text.replace(QLatin1Char('-'), QLatin1Char('A'));
    text.replace(QLatin1Char('_'), QLatin1Char('B'));
    text = text.toUpper().left(16);
    return text.mid(0, 4) + QLatin1Char('-') + text.mid(4, 4) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') +
           text.mid(12, 4);
}

QStringList CryptoService::_recoveryKeyVariants(const QString &input)
{
    QStringList variants;
    const QString trimmed = input.trimmed();
    variants << trimmed;
    QString normalised = trimmed;
    normalised.remove(QLatin1Char(' '));
    normalised.remove(QLatin1Char('-'));
    normalised = normalised.toUpper();
    variants << normalised;
    if (normalised.size() == 16)
        variants << normalised.mid(0, 4) + QLatin1Char('-') + normalised.mid(4, 4) + QLatin1Char('-') +
                        normalised.mid(8, 4) + QLatin1Char('-') + normalised.mid(12, 4);
    return variants;
}

// ---------------------------------------------------------------- keychain helpers

QCoro::Task<QStringList> CryptoService::_candidates(QString key)
{
    QStringList values;
    const auto main = co_await store().read(key);
    if (main)
        values << *main;
    const auto misplaced = co_await store().read(key + kMisplaced);
    if (misplaced && (!main || *misplaced != *main))
        values << *misplaced;
    co_return values;
}

QCoro::Task<void> CryptoService::_settle(QString key, QString value)
{
    const auto misplaced = co_await store().read(key + kMisplaced);
    if (!misplaced)
        co_return;
    co_await store().write(key, value);
    co_await store().remove(key + kMisplaced);
}

QCoro::Task<void> CryptoService::replaceEntries(QList<Entry> entries)
{
    // Two phases: keep every current value under its "__misplaced" name, write the new values,
    // then drop the copies. Until the copies are gone the unlock loops try old and new values
    // in every combination, so an interruption at any write leaves one that verifies.
    for (const Entry &entry : entries) {
        const auto current = co_await store().read(entry.key);
        if (current)
            co_await store().write(entry.key + kMisplaced, *current);
    }
    for (const Entry &entry : entries)
        co_await store().write(entry.key, entry.value);
    for (const Entry &entry : entries)
        co_await store().remove(entry.key + kMisplaced);
}

QCoro::Task<void> CryptoService::_replaceWrap(QString saltKey, QString wrappedKey, WrappedKey fresh)
{
    const auto salt = co_await store().read(saltKey);
    const auto wrapped = co_await store().read(wrappedKey);
    if (salt && wrapped) {
        co_await store().write(saltKey + kMisplaced, *salt);
        co_await store().write(wrappedKey + kMisplaced, *wrapped);
    }
    co_await store().write(saltKey, fresh.salt);
    co_await store().write(wrappedKey, fresh.wrapped);
    co_await store().remove(saltKey + kMisplaced);
    co_await store().remove(wrappedKey + kMisplaced);
}

QCoro::Task<void> CryptoService::_removeLegacyTraces()
{
    // Awaited into a name: GCC 12 ends the awaited task of an if condition before the read
    // resumes it, and the resumed read then jumps through a freed frame.
    const auto wrappedMaster = co_await store().read(Keys::wrappedMaster);
    if (!wrappedMaster)
        co_return;
    co_await store().remove(Keys::dekSalt);
    co_await store().remove(Keys::cachedPassword);
    co_await store().remove(Keys::masterHash);
}

// ---------------------------------------------------------------- set-up and unlock

QCoro::Task<bool> CryptoService::isFirstLaunch()
{
    // Read errors propagate: a keychain that cannot be read must never look like a fresh
    // installation, or set-up would overwrite a live vault.
    // The reads are asked for at once: they reach the keychain before any other start-up read,
    // and the unlock screen waits for one round of them. A set-up vault with a wrapped key is
    // known from two entries; the legacy password hash is read only when the answer may still
    // be "first launch", so that its read error too keeps set-up away.
    auto setupCompleteRead = store().read(Keys::setupComplete);
    auto wrappedMasterRead = store().read(Keys::wrappedMaster);
    const auto setupComplete = co_await std::move(setupCompleteRead);
    const auto wrappedMaster = co_await std::move(wrappedMasterRead);
    const bool setUp = setupComplete == QStringLiteral("true");
    if (setUp && wrappedMaster)
        co_return false;
    const auto masterHash = co_await store().read(Keys::masterHash);
    co_return !(setUp && masterHash);
}

QCoro::Task<QString> CryptoService::writeFirstWraps(QString password, SecureBytes dek)
{
    const WrappedKey master = co_await _wrapDek(password, dek);
    const QString recoveryKey = _makeRecoveryKeyText();
    const WrappedKey recovery = co_await _wrapDek(recoveryKey, dek);
    const QString token = _makeVerificationToken(dek);
    co_await store().write(Keys::masterSalt, master.salt);
    co_await store().write(Keys::wrappedMaster, master.wrapped);
    co_await store().write(Keys::recoverySalt, recovery.salt);
    co_await store().write(Keys::wrappedRecovery, recovery.wrapped);
    co_await store().write(Keys::token, token);
    co_await _saveBiometricDek(dek);
    co_return recoveryKey;
}

QCoro::Task<QString> CryptoService::setupMasterPassword(QString password)
{
    const SecureBytes dek = _generateRandomBytes(32);
    loadDek(dek);
    const QString recoveryKey = co_await writeFirstWraps(password, dek);
    co_await store().remove(Keys::cachedPassword);
    co_await store().remove(Keys::masterHash);
    co_return recoveryKey;
}

QCoro::Task<void> CryptoService::completeSetup()
{
    co_await store().write(Keys::setupComplete, QStringLiteral("true"));
}

QCoro::Task<bool> CryptoService::unlockWithPassword(QString password)
{
    const QStringList salts = co_await _candidates(Keys::masterSalt);
    const QStringList wraps = co_await _candidates(Keys::wrappedMaster);
    const QStringList tokens = co_await _candidates(Keys::token);
    if (salts.isEmpty() || wraps.isEmpty() || tokens.isEmpty())
        co_return co_await _migrateLegacyVault(password);

    for (const QString &salt : salts) {
        SecureBytes kek;
        bool derived = false;
        try {
            kek = co_await _deriveKek(password, salt);
            derived = true;
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("CryptoService: Unusable master salt: ") + describe(error));
        }
        if (!derived)
            continue;
        auto match = matchDek(kek, wraps, tokens, QStringLiteral("CryptoService: Password unlock failed: "));
        if (!match)
            continue;
        kek.clear();
        co_await _settle(Keys::masterSalt, salt);
        co_await _settle(Keys::wrappedMaster, match->wrap);
        co_await _settle(Keys::token, match->token);
        loadDek(match->dek);
        // The unlock has succeeded: what follows only tidies the keychain and never undoes it.
        co_await _saveBiometricDek(match->dek);
        co_await upgradeMasterWrapIfLegacy(password, salt, match->dek);
        co_await tidyAfterUnlock();
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> CryptoService::tidyAfterUnlock()
{
    co_await loadPendingRewrite();
    try {
        co_await _removeLegacyTraces();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not remove legacy entries after unlock: ") +
                        describe(error));
    }
}

QCoro::Task<void> CryptoService::loadPendingRewrite()
{
    try {
        const auto wrapped = co_await store().read(Keys::rewritePrevious);
        const auto key = _loadedKey();
        if (!wrapped || !key)
            co_return;
        std::optional<SecureBytes> previous;
        try {
            previous = _decryptBytesWithKey(*wrapped, *key);
        } catch (const CryptoError &) {
        }
        if (!previous || previous->size() != Aes256Gcm::kKeySize) {
            // Written by an adoption that never completed: its keys are not the loaded ones, so
            // the rows were never moved off this key.
            DebugLog::write(QStringLiteral("CryptoService: dropping the trace of an adoption that did not complete"));
            co_await store().remove(Keys::rewritePrevious);
            co_return;
        }
        state().previousDek = std::make_shared<SecureBytes>(*previous);
        DebugLog::write(QStringLiteral("CryptoService: an interrupted key rewrite will be resumed"));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not read the pending key rewrite: ") + describe(error));
    }
}

std::shared_ptr<const SecureBytes> CryptoService::_previousKey()
{
    return state().previousDek;
}

QCoro::Task<void> CryptoService::_finishKeyRewrite()
{
    co_await store().remove(Keys::rewritePrevious);
    if (state().previousDek)
        OPENSSL_cleanse(state().previousDek->data(), size_t(state().previousDek->size()));
    state().previousDek.reset();
}

QCoro::Task<QList<std::pair<QString, std::optional<QString>>>> CryptoService::saveKeyEntries()
{
    QStringList keys;
    keys << Keys::masterSalt << Keys::wrappedMaster << Keys::recoverySalt << Keys::wrappedRecovery << Keys::token
         << Keys::wrappedBiometric << Keys::biometricKek << Keys::setupComplete << Keys::rewritePrevious;
    // The copies of an earlier, unsettled replacement too: they may hold the half that works.
    const QStringList replaced = keys.mid(0, 6);
    for (const QString &key : replaced)
        keys << key + kMisplaced;
    QList<std::pair<QString, std::optional<QString>>> saved;
    for (const QString &key : keys) {
        std::optional<QString> value = co_await store().read(key);
        saved.append(std::make_pair(key, std::move(value)));
    }
    co_return saved;
}

QCoro::Task<void> CryptoService::restoreKeyEntries(QList<std::pair<QString, std::optional<QString>>> saved)
{
    // In the order saved, copies of the two-phase replace last: until every value is back they
    // keep a combination that verifies.
    try {
        for (const auto &entry : saved) {
            if (entry.second)
                co_await store().write(entry.first, *entry.second);
            else
                co_await store().remove(entry.first);
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not put the key entries back: ") + describe(error));
    }
}

QCoro::Task<void> CryptoService::upgradeMasterWrapIfLegacy(QString password, QString saltText, SecureBytes dek)
{
    try {
        if (!_isLegacySalt(saltText))
            co_return;
        const WrappedKey fresh = co_await _wrapDek(password, dek);
        co_await _replaceWrap(Keys::masterSalt, Keys::wrappedMaster, fresh);
        DebugLog::write(QStringLiteral("CryptoService: upgraded master password wrap to 600000 iterations"));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: master wrap upgrade failed (vault still unlocks): ") +
                        describe(error));
    }
}

QCoro::Task<void> CryptoService::upgradeRecoveryWrapIfLegacy(QString variant, QString saltText, SecureBytes dek)
{
    try {
        if (!_isLegacySalt(saltText))
            co_return;
        const WrappedKey fresh = co_await _wrapDek(variant, dek);
        co_await _replaceWrap(Keys::recoverySalt, Keys::wrappedRecovery, fresh);
        DebugLog::write(QStringLiteral("CryptoService: upgraded recovery key wrap to 600000 iterations"));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: recovery wrap upgrade failed: ") + describe(error));
    }
}

QCoro::Task<bool> CryptoService::_migrateLegacyVault(QString password)
{
    bool loadedHere = false;
    try {
        const auto dekSalt = co_await store().read(Keys::dekSalt);
        const auto masterHash = co_await store().read(Keys::masterHash);
        if (!dekSalt || !masterHash)
            co_return false;
        const SecureBytes passwordBytes = secretBytes(password);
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
        const SecureBytes dek = co_await KdfService::pbkdf2Sha256(kLegacyDekIterations, passwordBytes, *salt);
        loadDek(dek);
        loadedHere = true;
        co_await writeFirstWraps(password, dek);
        co_await _removeLegacyTraces();
        DebugLog::write(QStringLiteral("CryptoService: Successfully migrated legacy vault to Key-Wrapping"));
        co_return true;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Legacy migration failed: ") + describe(error));
    }
    // A failed migration must not leave the vault unlocked with a key whose wraps were never
    // completed.
    if (loadedHere)
        wipeDek();
    co_return false;
}

QCoro::Task<void> CryptoService::changeMasterPassword(QString newPassword)
{
    const auto key = _loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked. Cannot change password.");
    const WrappedKey fresh = co_await _wrapDek(newPassword, *key);
    co_await _replaceWrap(Keys::masterSalt, Keys::wrappedMaster, fresh);
}

QCoro::Task<bool> CryptoService::verifyMasterPassword(QString password)
{
    const QStringList salts = co_await _candidates(Keys::masterSalt);
    const QStringList wraps = co_await _candidates(Keys::wrappedMaster);
    const QStringList tokens = co_await _candidates(Keys::token);
    for (const QString &salt : salts) {
        SecureBytes kek;
        try {
            kek = co_await _deriveKek(password, salt);
        } catch (const std::exception &) {
            continue;
        }
        const auto match = matchDek(kek, wraps, tokens);
        if (match) {
            const auto loaded = _loadedKey();
            co_return !loaded || loaded->equals(match->dek);
        }
    }
    co_return false;
}

// ---------------------------------------------------------------- biometric key

QCoro::Task<void> CryptoService::_saveBiometricDek(SecureBytes dek)
{
    try {
        bool enabled = false;
        try {
            enabled = state().preferences && state().preferences->getBool(Keys::biometricEnabled).value_or(false);
        } catch (const std::exception &) {
            enabled = false;
        }
        if (!enabled) {
            co_await _deleteBiometricDek();
            co_return;
        }
        co_await storeBiometricWrap(dek);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Error securing biometric DEK: ") + describe(error));
    }
}

QCoro::Task<void> CryptoService::storeBiometricWrap(SecureBytes dek)
{
    // No hardware-backed wrap is offered by this platform's host, so the software key is used,
    // held in this process only (see KeyState::biometricKek).
    if (!state().biometricKek)
        state().biometricKek.emplace(_generateRandomBytes(32));
    const SecureBytes kek = *state().biometricKek;
    const QString wrapped = _encryptBytesWithKey(QByteArray::fromRawData(dek.constData(), dek.size()), kek);
    co_await store().write(Keys::wrappedBiometric, wrapped);
    // A wrapping key that an earlier version kept in the keychain goes. This only tidies: it runs
    // after the key is loaded, so a removal that fails is logged and never undoes an unlock.
    try {
        co_await store().remove(Keys::biometricKek);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not remove legacy entries after unlock: ") +
                        describe(error));
    }
}

QCoro::Task<void> CryptoService::_deleteBiometricDek()
{
    state().biometricKek.reset();
    co_await store().remove(Keys::wrappedBiometric);
    co_await store().remove(Keys::wrappedBiometric + kMisplaced);
    co_await store().remove(Keys::biometricKek);
}

bool CryptoService::biometricKeyHeld()
{
    return state().biometricKek.has_value();
}

void CryptoService::cancelBiometricPrompt()
{
    if (state().promptsWaiting > 0 && state().prompt)
        state().prompt->cancel();
}

QCoro::Task<void> CryptoService::enableBiometricUnlock()
{
    const auto key = _loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked. Cannot enable biometric unlock.");
    const SecureBytes dek = *key;
    try {
        co_await storeBiometricWrap(dek);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Error securing biometric DEK: ") + describe(error));
    }
}

QCoro::Task<bool> CryptoService::unlockWithBiometrics()
{
    try {
        const QStringList wraps = co_await _candidates(Keys::wrappedBiometric);
        if (wraps.isEmpty())
            co_return false;
        BiometricPrompt *prompt = state().prompt;
        if (!prompt)
            co_return false;
        // Without this run's wrapping key no finger can open the vault: no prompt.
        if (!state().biometricKek) {
            DebugLog::write(QStringLiteral("CryptoService: Biometric KEK missing in secure hardware storage."));
            co_return false;
        }
        const quint64 epoch = state().accessEpoch;
        bool authenticated = false;
        bool promptFailed = false;
        try {
            const bool deviceSupported = co_await prompt->isDeviceSupported();
            const bool canCheck = co_await prompt->canCheckBiometrics();
            if (!deviceSupported && !canCheck)
                co_return false;
            const bool enrolled = co_await prompt->hasEnrolledBiometrics();
            if (!enrolled && !canCheck) {
                DebugLog::write(QStringLiteral("CryptoService: No enrolled biometric hardware found."));
                co_return false;
            }
            ++state().promptsWaiting;
            try {
                authenticated =
                    co_await prompt->authenticate(QStringLiteral("Unlock Drennvale"), BiometricPrompt::Options{});
            } catch (...) {
                --state().promptsWaiting;
                throw;
            }
            --state().promptsWaiting;
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("CryptoService: Hardware biometric authentication error: ") +
                            describe(error));
            promptFailed = true;
        }
        if (promptFailed)
            co_return false;
        if (epoch != state().accessEpoch) {
            DebugLog::write(QStringLiteral("CryptoService: Biometric result of an earlier attempt ignored."));
            co_return false;
        }
        if (!authenticated) {
            DebugLog::write(QStringLiteral("CryptoService: Hardware biometric authentication rejected or cancelled."));
            co_return false;
        }
        QStringList softwareWraps;
        for (const QString &wrap : wraps) {
            if (!wrap.startsWith(QStringLiteral("ks1:")))
                softwareWraps << wrap;
        }
        const QStringList tokens = co_await _candidates(Keys::token);
        if (softwareWraps.isEmpty() || tokens.isEmpty())
            co_return false;
        // The reads above may have let a lock or another unlock in.
        if (!state().biometricKek || epoch != state().accessEpoch) {
            DebugLog::write(QStringLiteral("CryptoService: Biometric result of an earlier attempt ignored."));
            co_return false;
        }
        const SecureBytes kek = *state().biometricKek;
        auto match = matchDek(kek, softwareWraps, tokens, QStringLiteral("CryptoService: Biometric unlock failed: "));
        if (match) {
            co_await _settle(Keys::wrappedBiometric, match->wrap);
            co_await _settle(Keys::token, match->token);
            loadDek(match->dek);
            co_await tidyAfterUnlock();
            co_return true;
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Biometric unlock failed: ") + describe(error));
    }
    co_return false;
}

// ---------------------------------------------------------------- recovery reset and restores

QCoro::Task<std::optional<CryptoService::RecoveredKey>> CryptoService::_findRecoveryDek(QString recoveryKey)
{
    const QStringList salts = co_await _candidates(Keys::recoverySalt);
    const QStringList wraps = co_await _candidates(Keys::wrappedRecovery);
    const QStringList tokens = co_await _candidates(Keys::token);
    if (salts.isEmpty() || wraps.isEmpty() || tokens.isEmpty())
        co_return std::nullopt;
    const QStringList variants = _recoveryKeyVariants(recoveryKey);
    for (const QString &salt : salts) {
        for (const QString &variant : variants) {
            SecureBytes kek;
            bool derived = false;
            try {
                kek = co_await _deriveKek(variant, salt);
                derived = true;
            } catch (const std::exception &error) {
                DebugLog::write(QStringLiteral("CryptoService: Unusable recovery salt: ") + describe(error));
            }
            if (!derived)
                continue;
            auto match = matchDek(kek, wraps, tokens);
            if (!match)
                continue;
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

QCoro::Task<bool> CryptoService::_resetWithRecoveredKey(RecoveredKey found, QString newPassword)
{
    QList<std::pair<QString, std::optional<QString>>> saved;
    bool changing = false;
    try {
        // Derived before anything is written.
        const WrappedKey master = co_await _wrapDek(newPassword, found.dek);
        saved = co_await saveKeyEntries();
        changing = true;
        co_await _settle(Keys::recoverySalt, found.salt);
        co_await _settle(Keys::wrappedRecovery, found.wrap);
        co_await _settle(Keys::token, found.token);
        co_await _replaceWrap(Keys::masterSalt, Keys::wrappedMaster, master);
        co_await _saveBiometricDek(found.dek);
        co_await upgradeRecoveryWrapIfLegacy(found.variant, found.salt, found.dek);
        changing = false;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Password reset with recovery key failed: ") + describe(error));
    }
    if (changing) {
        co_await restoreKeyEntries(saved);
        co_return false;
    }
    if (saved.isEmpty())
        co_return false;
    loadDek(found.dek);
    co_await loadPendingRewrite();
    co_await _rebindOpenDbKey();
    co_return true;
}

QCoro::Task<bool> CryptoService::resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword)
{
    std::optional<RecoveredKey> found;
    try {
        found = co_await _findRecoveryDek(recoveryKey);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Password reset with recovery key failed: ") + describe(error));
    }
    if (!found)
        co_return false;
    co_return co_await _resetWithRecoveredKey(std::move(*found), newPassword);
}

QCoro::Task<std::optional<SecureBytes>> CryptoService::unwrapExternalMasterDek(QString masterSalt, QString password,
                                                                               QString verificationToken,
                                                                               QString wrappedMaster)
{
    try {
        const SecureBytes kek = co_await _deriveKek(password, masterSalt);
        SecureBytes dek;
        bool unwrapped = false;
        try {
            dek = _decryptBytesWithKey(wrappedMaster, kek);
            unwrapped = true;
        } catch (const CryptoError &) {
            // A wrong password: the wrap's tag does not verify. Not an error worth a line.
        }
        if (unwrapped && _tokenMatches(verificationToken, dek))
            co_return dek;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: External master unwrap failed: ") + describe(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SecureBytes>> CryptoService::unwrapExternalRecoveryDek(QString recoveryKey,
                                                                                 QString recoverySalt,
                                                                                 QString verificationToken,
                                                                                 QString wrappedRecovery)
{
    auto found = co_await _unwrapExternalRecoveryKey(recoveryKey, recoverySalt, verificationToken, wrappedRecovery);
    if (!found)
        co_return std::nullopt;
    SecureBytes dek = std::move(found->dek);
    co_return dek;
}

QCoro::Task<std::optional<CryptoService::RecoveredKey>>
CryptoService::_unwrapExternalRecoveryKey(QString recoveryKey, QString recoverySalt, QString verificationToken,
                                          QString wrappedRecovery)
{
    for (const QString &variant : _recoveryKeyVariants(recoveryKey)) {
        try {
            const SecureBytes kek = co_await _deriveKek(variant, recoverySalt);
            SecureBytes candidate = _decryptBytesWithKey(wrappedRecovery, kek);
            if (_tokenMatches(verificationToken, candidate)) {
                RecoveredKey found;
                found.dek = std::move(candidate);
                found.variant = variant;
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

QCoro::Task<bool> CryptoService::restoreFromExternalMasterMetadata(QString masterSalt, QString password,
                                                                   QString recoverySalt, QString verificationToken,
                                                                   QString wrappedMaster, QString wrappedRecovery)
{
    auto dek = co_await unwrapExternalMasterDek(masterSalt, password, verificationToken, wrappedMaster);
    if (!dek)
        co_return false;
    co_return co_await adoptExternalMasterDek(std::move(*dek), masterSalt, password, recoverySalt, verificationToken,
                                              wrappedMaster, wrappedRecovery);
}

QCoro::Task<bool> CryptoService::adoptExternalMasterDek(SecureBytes dek, QString masterSalt, QString password,
                                                        QString recoverySalt, QString verificationToken,
                                                        QString wrappedMaster, QString wrappedRecovery)
{
    const auto loaded = _loadedKey();
    const bool sameKey = loaded && loaded->equals(dek);
    std::optional<SecureBytes> previous;
    if (loaded && !sameKey)
        previous = *loaded;
    QList<std::pair<QString, std::optional<QString>>> saved;
    bool changing = false;
    try {
        saved = co_await saveKeyEntries();
        changing = true;
        // The old key stays reachable, under the new one, until its rows are rewritten.
        if (previous)
            co_await store().write(
                Keys::rewritePrevious,
                _encryptBytesWithKey(QByteArray::fromRawData(previous->constData(), previous->size()), dek));
        // Built step by step: GCC 12 miscompiles braced lists inside coroutines.
        QList<Entry> entries;
        entries << Entry{Keys::masterSalt, masterSalt} << Entry{Keys::wrappedMaster, wrappedMaster};
        if (!sameKey)
            entries << Entry{Keys::recoverySalt, recoverySalt} << Entry{Keys::wrappedRecovery, wrappedRecovery};
        entries << Entry{Keys::token, verificationToken};
        co_await replaceEntries(entries);
        co_await _saveBiometricDek(dek);
        co_await store().write(Keys::setupComplete, QStringLiteral("true"));
        co_await upgradeMasterWrapIfLegacy(password, masterSalt, dek);
        changing = false;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: External master restore failed: ") + describe(error));
    }
    if (changing) {
        co_await restoreKeyEntries(saved);
        co_return false;
    }
    if (saved.isEmpty())
        co_return false;
    loadDek(dek);
    if (previous)
        state().previousDek = std::make_shared<SecureBytes>(*previous);
    co_await _rebindOpenDbKey();
    co_return true;
}

QCoro::Task<bool> CryptoService::restoreFromExternalRecoveryMetadata(QString newPassword, QString recoveryKey,
                                                                     QString recoverySalt, QString verificationToken,
                                                                     QString wrappedRecovery)
{
    auto found = co_await _unwrapExternalRecoveryKey(recoveryKey, recoverySalt, verificationToken, wrappedRecovery);
    if (!found)
        co_return false;
    co_return co_await adoptExternalRecoveryDek(std::move(*found), newPassword);
}

QCoro::Task<bool> CryptoService::adoptExternalRecoveryDek(RecoveredKey found, QString newPassword)
{
    const auto loaded = _loadedKey();
    std::optional<SecureBytes> previous;
    if (loaded && !loaded->equals(found.dek))
        previous = *loaded;
    QList<std::pair<QString, std::optional<QString>>> saved;
    bool changing = false;
    try {
        // Derived before anything is written.
        const WrappedKey master = co_await _wrapDek(newPassword, found.dek);
        saved = co_await saveKeyEntries();
        changing = true;
        if (previous)
            co_await store().write(
                Keys::rewritePrevious,
                _encryptBytesWithKey(QByteArray::fromRawData(previous->constData(), previous->size()), found.dek));
        QList<Entry> entries;
        entries << Entry{Keys::masterSalt, master.salt} << Entry{Keys::wrappedMaster, master.wrapped}
                << Entry{Keys::recoverySalt, found.salt} << Entry{Keys::wrappedRecovery, found.wrap}
                << Entry{Keys::token, found.token};
        co_await replaceEntries(entries);
        co_await _saveBiometricDek(found.dek);
        co_await store().write(Keys::setupComplete, QStringLiteral("true"));
        co_await upgradeRecoveryWrapIfLegacy(found.variant, found.salt, found.dek);
        changing = false;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: External recovery restore failed: ") + describe(error));
    }
    if (changing) {
        co_await restoreKeyEntries(saved);
        co_return false;
    }
    if (saved.isEmpty())
        co_return false;
    loadDek(found.dek);
    if (previous)
        state().previousDek = std::make_shared<SecureBytes>(*previous);
    co_await _rebindOpenDbKey();
    co_return true;
}

QCoro::Task<std::optional<nlohmann::ordered_json>> CryptoService::getRecoveryMetadata()
{
    // Read once per unlock: every export of the bridge and every sync upload carries it.
    const auto unlockedWith = _loadedKey();
    if (unlockedWith) {
        if (const auto &held = state().recoveryMetadata.held()) {
            std::optional<nlohmann::ordered_json> copy = *held;
            co_return copy;
        }
    }
    const std::uint64_t generation = state().recoveryMetadata.generation();
    const auto recoverySalt = co_await store().read(Keys::recoverySalt);
    const auto wrappedRecovery = co_await store().read(Keys::wrappedRecovery);
    const auto token = co_await store().read(Keys::token);
    const auto masterSalt = co_await store().read(Keys::masterSalt);
    const auto wrappedMaster = co_await store().read(Keys::wrappedMaster);
    std::optional<nlohmann::ordered_json> metadata;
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
    if (unlockedWith && _loadedKey() == unlockedWith)
        state().recoveryMetadata.fill(generation, metadata);
    co_return metadata;
}

// ---------------------------------------------------------------- database key custody

QString CryptoService::requireKeyText(const SecureBytes &key)
{
    return QString::fromLatin1(key.constData(), key.size());
}

QCoro::Task<QStringList> CryptoService::getDbPasswordCandidates()
{
    co_return co_await _dbPasswordCandidates(nullptr);
}

QCoro::Task<QStringList> CryptoService::_dbPasswordCandidates(bool *isNew)
{
    if (isNew)
        *isNew = false;
    QStringList keys;
    const auto wrapped = co_await store().read(Keys::dbKeyWrapped);
    if (wrapped) {
        const auto dek = _loadedKey();
        if (!dek)
            throw VaultLockedError("Vault is locked");
        try {
            keys << _decryptTextWithKey(*wrapped, *dek);
        } catch (const std::exception &) {
            // Still under the key an interrupted adoption replaced.
            if (const auto previous = _previousKey()) {
                try {
                    keys << _decryptTextWithKey(*wrapped, *previous);
                } catch (const std::exception &) {
                }
            }
        }
    }
    // Named first: GCC 12 ends a temporary awaited in a range-for initialiser too early.
    const QStringList clearKeys = co_await _candidates(Keys::dbKey);
    for (const QString &clear : clearKeys) {
        if (!keys.contains(clear))
            keys << clear;
    }
    if (!keys.isEmpty())
        co_return keys;
    if (wrapped)
        throw DbKeyUnavailableException();
    const QString fresh = StrictText::toBase64(_generateRandomBytes(32).toByteArray());
    if (!isUnlocked())
        co_await store().write(Keys::dbKey, fresh);
    else
        co_await _storeWrappedDbKey(fresh);
    if (isNew)
        *isNew = true;
    co_return QStringList{fresh};
}

QCoro::Task<bool> CryptoService::_holdsDbKeyOfThisVault()
{
    const auto wrapped = co_await store().read(Keys::dbKeyWrapped);
    if (wrapped) {
        for (const auto &key : {_loadedKey(), _previousKey()}) {
            if (!key)
                continue;
            try {
                QString opened = _decryptTextWithKey(*wrapped, *key);
                opened.fill(QChar(0));
                co_return true;
            } catch (const std::exception &) {
            }
        }
    }
    const QStringList clearKeys = co_await _candidates(Keys::dbKey);
    co_return !clearKeys.isEmpty();
}

QCoro::Task<void> CryptoService::dbOpened(QString key)
{
    state().openDbKey.emplace(key.toLatin1());
    if (!isUnlocked()) {
        co_await _settle(Keys::dbKey, key);
        co_return;
    }
    co_await _storeWrappedDbKey(key);
    co_await store().remove(Keys::dbKey);
    co_await store().remove(Keys::dbKey + kMisplaced);
}

QCoro::Task<void> CryptoService::_storeWrappedDbKey(QString key)
{
    const auto dek = _loadedKey();
    if (!dek)
        throw VaultLockedError("Vault is locked");
    const auto existing = co_await store().read(Keys::dbKeyWrapped);
    if (existing) {
        try {
            if (_decryptTextWithKey(*existing, *dek) == key)
                co_return;
        } catch (const std::exception &) {
        }
    }
    co_await store().write(Keys::dbKeyWrapped, _encryptTextWithKey(key, *dek));
    const auto readBack = co_await store().read(Keys::dbKeyWrapped);
    if (!readBack || _decryptTextWithKey(*readBack, *dek) != key)
        throw VaultStateError("The wrapped database key could not be verified");
}

QCoro::Task<void> CryptoService::_rebindOpenDbKey()
{
    if (!state().openDbKey)
        co_return;
    try {
        co_await _storeWrappedDbKey(requireKeyText(*state().openDbKey));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not re-wrap the database key: ") + describe(error));
    }
}

QCoro::Task<void> CryptoService::discardDbKey()
{
    _clearOpenDbKey();
    co_await store().remove(Keys::dbKeyWrapped);
}

bool CryptoService::_hasOpenDbKey()
{
    return state().openDbKey.has_value();
}

void CryptoService::_clearOpenDbKey()
{
    state().openDbKey.reset();
}
