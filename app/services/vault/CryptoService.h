#pragma once

#include "core/crypto/SecureBytes.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class BiometricPrompt;
class PreferencesStore;
class SecureStore;

// The key hierarchy: the data key that encrypts every item, its wrapped copies in the keychain
// (master password, recovery key, biometric key), the verification token that proves a
// candidate key, the cipher text form shared by all encrypted texts, and the custody of the
// database key. All state is process-wide; install() binds the keychain, preferences and
// biometric prompt once at start-up (tests install fakes).
//
// Cipher text form: base64 of nonce (12) | ciphertext | tag (16), AES-256-GCM.
class CryptoService {
public:
    struct DecodedSalt {
        int iterations = 0;
        QByteArray salt;
    };
    struct WrappedKey {
        QString salt;
        QString wrapped;
    };
    // A data key found with a recovery key, with what it was found with.
    struct RecoveredKey {
        SecureBytes dek;
        QString variant;
        QString salt;
        QString wrap;
        QString token;
    };

    static constexpr int kIterations = 600000;
    static constexpr int kLegacySaltIterations = 200000;
    static constexpr int kLegacyDekIterations = 100000;

    // Binds the platform services used by every operation below. The prompt may be null
    // (biometric unlock then reports false).
    static void install(SecureStore &store, PreferencesStore &preferences, BiometricPrompt *prompt = nullptr);

    // ---- cipher text operations ----
    // Throw VaultLockedError("Vault is locked") without a loaded key; "" maps to "".
    static QCoro::Task<QString> encrypt(QString text);
    static QCoro::Task<QString> decrypt(QString cipherText);
    // Uses the given 32-byte key; needs no loaded key.
    static QCoro::Task<QString> decryptWithKey(QString cipherText, SecureBytes key);

    static QString _encryptBytesWithKey(const QByteArray &bytes, const SecureBytes &key);
    // The same cipher text as the bytes of its base64 (ASCII), for writers that keep bytes.
    static QByteArray _encryptBytesToBase64WithKey(const QByteArray &bytes, const SecureBytes &key);
    static SecureBytes _decryptBytesWithKey(const QString &cipherText, const SecureBytes &key);
    // The same from the cipher text's UTF-8 bytes, as the store reads them.
    static SecureBytes _decryptBytesWithKey(const QByteArray &cipherText, const SecureBytes &key);
    // Synchronous text forms with an explicit key, for bulk work that reads the key once.
    static QString _encryptTextWithKey(const QString &text, const SecureBytes &key);
    static QString _decryptTextWithKey(const QString &cipherText, const SecureBytes &key);
    // The loaded data key (shared, read-only), or null while locked.
    static std::shared_ptr<const SecureBytes> _loadedKey();

    static SecureBytes _generateRandomBytes(int count);
    static QString _encodeSalt(const QByteArray &salt);
    // Throws SaltFormatError for an unsupported count, CryptoError for a salt that is not base64.
    static DecodedSalt _decodeSalt(const QString &saltText);
    static bool _isLegacySalt(const QString &saltText);
    static QCoro::Task<SecureBytes> _deriveKek(QString secret, QString saltText);
    static QCoro::Task<WrappedKey> _wrapDek(QString secret, SecureBytes key);

    // ---- key hierarchy ----
    static bool isUnlocked();
    static QCoro::Task<bool> isFirstLaunch();
    // Loads a new data key and returns the recovery key text ("XXXX-XXXX-XXXX-XXXX").
    static QCoro::Task<QString> setupMasterPassword(QString password);
    static QCoro::Task<void> completeSetup();
    static QCoro::Task<bool> unlockWithPassword(QString password);
    // Throws VaultLockedError when locked; the old password is not checked here.
    static QCoro::Task<void> changeMasterPassword(QString newPassword);
    static QCoro::Task<bool> verifyMasterPassword(QString password);
    // Wipes the data key and runs the lock listeners.
    static void lock();
    // Listeners run after every lock, in the order added; they are never removed.
    static void addLockListener(std::function<void()> listener);
    static QCoro::Task<void> _saveBiometricDek(SecureBytes dek);
    static QCoro::Task<void> _deleteBiometricDek();
    // "recovery_salt", "wrapped_dek_recovery", "verification_token"[, "master_salt",
    // "wrapped_dek_master"] in this order, or nothing while one of the first three is missing.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> getRecoveryMetadata();

    // ---- biometric key, recovery reset and restores ----
    static QCoro::Task<bool> unlockWithBiometrics();
    // This run holds the biometric wrapping key (it is never stored): fingerprint unlock can
    // work. False from start until the first unlock that wraps the data key for it.
    static bool biometricKeyHeld();
    // Ends a fingerprint check that is waiting; its unlock gives false.
    static void cancelBiometricPrompt();
    static QCoro::Task<void> enableBiometricUnlock();
    static QCoro::Task<bool> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword);
    static QCoro::Task<std::optional<SecureBytes>>
    unwrapExternalMasterDek(QString masterSalt, QString password, QString verificationToken, QString wrappedMaster);
    // The data key of another installation's recovery wrap, proven by its token, with the
    // recovery key (tried in its variants); nothing on a mismatch. Nothing is stored or loaded.
    static QCoro::Task<std::optional<SecureBytes>> unwrapExternalRecoveryDek(QString recoveryKey, QString recoverySalt,
                                                                             QString verificationToken,
                                                                             QString wrappedRecovery);
    // As unwrapExternalRecoveryDek, with the variant of the recovery key that matched.
    static QCoro::Task<std::optional<RecoveredKey>> _unwrapExternalRecoveryKey(QString recoveryKey,
                                                                               QString recoverySalt,
                                                                               QString verificationToken,
                                                                               QString wrappedRecovery);
    // This installation's data key under its own recovery wraps; nothing is stored or loaded.
    static QCoro::Task<std::optional<RecoveredKey>> _findRecoveryDek(QString recoveryKey);
    // The reset of resetMasterPasswordWithRecoveryKey for a key already found. On failure every
    // key entry is put back as it was and nothing is loaded.
    static QCoro::Task<bool> _resetWithRecoveredKey(RecoveredKey found, QString newPassword);
    // The adoptions of the two restores below for a data key already unwrapped (and proven), so
    // that a caller that unwrapped it to check a payload does not derive again. On failure
    // every key entry is put back as it was and nothing is loaded.
    static QCoro::Task<bool> adoptExternalMasterDek(SecureBytes dek, QString masterSalt, QString password,
                                                    QString recoverySalt, QString verificationToken,
                                                    QString wrappedMaster, QString wrappedRecovery);
    static QCoro::Task<bool> adoptExternalRecoveryDek(RecoveredKey found, QString newPassword);
    static QCoro::Task<bool> restoreFromExternalMasterMetadata(QString masterSalt, QString password,
                                                               QString recoverySalt, QString verificationToken,
                                                               QString wrappedMaster, QString wrappedRecovery);
    static QCoro::Task<bool> restoreFromExternalRecoveryMetadata(QString newPassword, QString recoveryKey,
                                                                 QString recoverySalt, QString verificationToken,
                                                                 QString wrappedRecovery);

    // ---- key rewrite after an adoption ----
    // An adoption replaces the loaded data key while local rows are still under the old one.
    // Until the item store has rewritten them, the keychain keeps the old key wrapped under the
    // new one ("rewrite_previous_dek"); every unlock that loads the new key loads the old one
    // with it, and the item store resumes the rewrite. The old key, or null when no rewrite
    // is pending.
    static std::shared_ptr<const SecureBytes> _previousKey();
    // Called by the item store once every row it could read is under the loaded key.
    static QCoro::Task<void> _finishKeyRewrite();

    // ---- database key custody ----
    // Keys to try in order, never empty. Throws VaultLockedError while a wrapped key exists
    // and the vault is locked, DbKeyUnavailableException for a wrapped key of another vault.
    static QCoro::Task<QStringList> getDbPasswordCandidates();
    // As above; *isNew tells whether the key was just made because no key entry existed.
    static QCoro::Task<QStringList> _dbPasswordCandidates(bool *isNew);
    // Whether the keychain holds a database key of this vault (wrapped under the loaded data key,
    // or in clear): a database was made for it. Reads only; makes nothing.
    static QCoro::Task<bool> _holdsDbKeyOfThisVault();
    static QCoro::Task<void> dbOpened(QString key);
    static QCoro::Task<void> discardDbKey();
    static QCoro::Task<void> _storeWrappedDbKey(QString key);
    static QCoro::Task<void> _rebindOpenDbKey();
    static bool _hasOpenDbKey();
    static void _clearOpenDbKey();

    // ---- building blocks, exposed for the tests of the two-phase writes ----
    static QCoro::Task<QStringList> _candidates(QString key);
    static QCoro::Task<void> _settle(QString key, QString value);
    // Puts a fresh wrap (the master password's or the recovery key's) in place of the one under
    // saltKey and wrappedKey, keeping the old pair beside it until both new values are written.
    static QCoro::Task<void> _replaceWrap(QString saltKey, QString wrappedKey, WrappedKey fresh);
    static QString _makeRecoveryKeyText();
    static QStringList _recoveryKeyVariants(const QString &input);
    static QString _makeVerificationToken(const SecureBytes &dek);
    static bool _tokenMatches(const QString &token, const SecureBytes &dek);
    static QCoro::Task<bool> _migrateLegacyVault(QString password);
    static QCoro::Task<void> _removeLegacyTraces();

private:
    struct Entry {
        QString key;
        QString value;
    };
    // The data key that one of the wraps gives under kek, checked against one of the tokens.
    struct DekMatch {
        SecureBytes dek;
        QString wrap;
        QString token;
    };
    // Tries every wrap with every token, in order. A pair that fails is logged after
    // failureLog, when one is given.
    static std::optional<DekMatch> matchDek(const SecureBytes &kek, const QStringList &wraps, const QStringList &tokens,
                                            const QString &failureLog = {});
    static void loadDek(const SecureBytes &dek);
    static void wipeDek();
    static SecureStore &store();
    static QCoro::Task<void> replaceEntries(QList<Entry> entries);
    static QCoro::Task<void> upgradeMasterWrapIfLegacy(QString password, QString saltText, SecureBytes dek);
    static QCoro::Task<void> upgradeRecoveryWrapIfLegacy(QString variant, QString saltText, SecureBytes dek);
    static QCoro::Task<void> storeBiometricWrap(SecureBytes dek);
    // Wraps dek under password and under a new recovery key, and writes both wraps, the token and
    // the biometric wrap of a vault that has none yet; returns the recovery key.
    static QCoro::Task<QString> writeFirstWraps(QString password, SecureBytes dek);
    // Clean-up after a successful unlock (and the pick-up of a pending key rewrite); failures
    // are logged, never raised.
    static QCoro::Task<void> tidyAfterUnlock();
    static QCoro::Task<void> loadPendingRewrite();
    // The key entries an adoption or reset may change, as they are now (none for a missing one),
    // and their restoration after a failure.
    static QCoro::Task<QList<std::pair<QString, std::optional<QString>>>> saveKeyEntries();
    static QCoro::Task<void> restoreKeyEntries(QList<std::pair<QString, std::optional<QString>>> saved);
    static QString requireKeyText(const SecureBytes &key);
};
