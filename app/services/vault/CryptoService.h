#pragma once

#include "core/crypto/SecureBytes.h"
#include "services/vault/RecoveredKey.h"

#include <QCoroTask>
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
// candidate key, and the custody of the database key. All state is process-wide; install()
// binds the keychain, preferences and biometric prompt once at start-up (tests install fakes).
//
// Each job has a class of its own behind this one: CipherText (the cipher text form, with an
// explicit key), KeyDerivation (salts, wrapping keys), MasterWrap, RecoveryWrap, BiometricWrap,
// KeyAdoption (another installation's key material), KeyRewrite, DbKeyCustody, VaultKeychain
// and KeyEntryTransaction (the keychain's two-phase writes and the undo of a failed change),
// LoadedDataKey and LockListeners.
class CryptoService {
public:
    // Binds the platform services used by every operation below. The prompt may be null
    // (biometric unlock then reports false).
    static void install(SecureStore &store, PreferencesStore &preferences, BiometricPrompt *prompt = nullptr);

    // ---- cipher text with the loaded data key ----
    // Throw VaultLockedError("Vault is locked") without a loaded key; "" maps to "".
    static QCoro::Task<QString> encrypt(QString text);
    static QCoro::Task<QString> decrypt(QString cipherText);
    // The plain bytes, synchronous; logs nothing.
    static SecureBytes decryptBytesWithLoadedKey(const QString &cipherText);
    // The loaded data key as the one shared, read-only object that a lock zeroes in place, for
    // work that reads it once for many texts (on other threads too, through CipherText); null
    // while locked.
    static std::shared_ptr<const SecureBytes> loadedKey();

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
    // "recovery_salt", "wrapped_dek_recovery", "verification_token"[, "master_salt",
    // "wrapped_dek_master"] in this order, or nothing while one of the first three is missing.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> getRecoveryMetadata();

    // ---- biometric key ----
    static QCoro::Task<bool> unlockWithBiometrics();
    // This run holds the biometric wrapping key (it is never stored): fingerprint unlock can
    // work. False from start until the first unlock that wraps the data key for it.
    static bool biometricKeyHeld();
    // Ends a fingerprint check that is waiting; its unlock gives false.
    static void cancelBiometricPrompt();
    static QCoro::Task<void> enableBiometricUnlock();
    // Removes the biometric wrap and forgets this run's wrapping key.
    static QCoro::Task<void> deleteBiometricKey();

    // ---- recovery reset and adoption of another installation's keys ----
    static QCoro::Task<bool> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword);
    // This installation's data key under its own recovery wraps; nothing is stored or loaded.
    static QCoro::Task<std::optional<RecoveredKey>> findRecoveryKey(QString recoveryKey);
    // The reset of resetMasterPasswordWithRecoveryKey for a key already found. On failure every
    // key entry is put back as it was and nothing is loaded.
    static QCoro::Task<bool> resetWithRecoveredKey(RecoveredKey found, QString newPassword);
    static QCoro::Task<std::optional<SecureBytes>>
    unwrapExternalMasterDek(QString masterSalt, QString password, QString verificationToken, QString wrappedMaster);
    // The data key of another installation's recovery wrap, proven by its token, with the
    // recovery key (tried in its variants) and the variant that matched; nothing on a mismatch.
    // Nothing is stored or loaded.
    static QCoro::Task<std::optional<RecoveredKey>> unwrapExternalRecoveryKey(QString recoveryKey, QString recoverySalt,
                                                                              QString verificationToken,
                                                                              QString wrappedRecovery);
    // Adoptions of a data key already unwrapped (and proven), so that a caller that unwrapped it
    // to check a payload does not derive again. On failure every key entry is put back as it was
    // and nothing is loaded.
    static QCoro::Task<bool> adoptExternalMasterDek(SecureBytes dek, QString masterSalt, QString password,
                                                    QString recoverySalt, QString verificationToken,
                                                    QString wrappedMaster, QString wrappedRecovery);
    static QCoro::Task<bool> adoptExternalRecoveryDek(RecoveredKey found, QString newPassword);

    // ---- key rewrite after an adoption (see KeyRewrite) ----
    // The data key an adoption replaced while local rows are still under it, or null when no
    // rewrite is pending.
    static std::shared_ptr<const SecureBytes> previousKey();
    // Called by the item store once every row it could read is under the loaded key.
    static QCoro::Task<void> finishKeyRewrite();

    // ---- database key custody ----
    // Keys to try in order, never empty; *isNew (when given) tells whether the key was just made
    // because no key entry existed. Throws VaultLockedError while a wrapped key exists and the
    // vault is locked, DbKeyUnavailableException for a wrapped key of another vault.
    static QCoro::Task<QStringList> dbPasswordCandidates(bool *isNew);
    // Whether the keychain holds a database key of this vault (wrapped under the loaded data key,
    // or in clear): a database was made for it. Reads only; makes nothing.
    static QCoro::Task<bool> holdsDbKeyOfThisVault();
    static QCoro::Task<void> dbOpened(QString key);
    // An open ended: what dbPasswordCandidates read of the keychain is forgotten.
    static void forgetDbKeyReads();
    static QCoro::Task<void> discardDbKey();
    // The key the open database was opened with is held (to wrap again under a new data key).
    static bool hasOpenDbKey();
    // The open database was closed.
    static void forgetOpenDbKey();
};
