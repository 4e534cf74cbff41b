/*
 * Fronts the vault's key hierarchy as one static interface. Nearly every method forwards to the
 * class that owns that job and returns its task as it is. Only the cipher-text methods do work
 * here: they take the loaded data key from LoadedDataKey as a shared pointer and throw
 * VaultLockedError when it is null. install hands the keychain store to VaultKeychain and the
 * preferences and prompt to BiometricWrap. lock wipes the data key and forgets kept keychain reads
 * before the lock listeners run.
 */
#include "services/vault/CryptoService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "services/vault/BiometricWrap.h"
#include "services/vault/CipherText.h"
#include "services/vault/DbKeyCustody.h"
#include "services/vault/KeyAdoption.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/LockListeners.h"
#include "services/vault/MasterWrap.h"
#include "services/vault/RecoveryWrap.h"
#include "services/vault/VaultKeychain.h"
#include "services/vault/VaultLockedError.h"

#include <nlohmann/json.hpp>

namespace {

// A null pointer means no data key is loaded. The returned reference stays valid only while the
// caller keeps its shared pointer.
const SecureBytes &requireLoadedKey(const std::shared_ptr<const SecureBytes> &key)
{
    if (!key)
        throw VaultLockedError("Vault is locked");
    return *key;
}

} // namespace

void CryptoService::install(SecureStore &store, PreferencesStore &preferences, BiometricPrompt *prompt)
{
    VaultKeychain::install(store);
    BiometricWrap::install(preferences, prompt);
}

// ---------------------------------------------------------------- cipher text

QCoro::Task<QString> CryptoService::encrypt(QString text)
{
    // Holding the shared pointer in a local keeps the key object alive for the whole seal, even if
    // LoadedDataKey drops its own reference meanwhile.
    const auto key = loadedKey();
    // A VaultLockedError thrown in this coroutine body reaches the caller through the task when it
    // is awaited.
    co_return CipherText::sealText(text, requireLoadedKey(key));
}

QCoro::Task<QString> CryptoService::decrypt(QString cipherText)
{
    const auto key = loadedKey();
    // The locked check stays outside the try, so a locked vault is not logged as a decryption
    // error.
    requireLoadedKey(key);
    try {
        co_return CipherText::openText(cipherText, *key);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Decryption error: ") + describe(error));
        // A bare throw rethrows the original exception, so callers still tell CryptoError from
        // VaultLockedError by type.
        throw;
    }
}

// Unlike decrypt, this is neither a coroutine nor logged, for callers that need the plain bytes at
// once.
SecureBytes CryptoService::decryptBytesWithLoadedKey(const QString &cipherText)
{
    const auto key = loadedKey();
    return CipherText::openBytes(cipherText, requireLoadedKey(key));
}

std::shared_ptr<const SecureBytes> CryptoService::loadedKey()
{
    // Callers that keep this pointer see a lock's zeroing in place, and CipherText then refuses
    // that key.
    return LoadedDataKey::shared();
}

// ---------------------------------------------------------------- key hierarchy

bool CryptoService::isUnlocked()
{
    return LoadedDataKey::isLoaded();
}

QCoro::Task<bool> CryptoService::isFirstLaunch()
{
    // These forwarders return the delegate's task without co_await, so the work and any exception
    // belong to the delegate's coroutine; string arguments are moved on rather than copied.
    return MasterWrap::isFirstLaunch();
}

QCoro::Task<QString> CryptoService::setupMasterPassword(QString password)
{
    return MasterWrap::setUp(std::move(password));
}

QCoro::Task<void> CryptoService::completeSetup()
{
    return MasterWrap::completeSetup();
}

QCoro::Task<bool> CryptoService::unlockWithPassword(QString password)
{
    return MasterWrap::unlock(std::move(password));
}

QCoro::Task<void> CryptoService::changeMasterPassword(QString newPassword)
{
    return MasterWrap::change(std::move(newPassword));
}

QCoro::Task<bool> CryptoService::verifyMasterPassword(QString password)
{
    return MasterWrap::verify(std::move(password));
}

void CryptoService::lock()
{
    // The data key is wiped and kept keychain reads are forgotten before any listener runs, so
    // listeners always run after both are cleared.
    LoadedDataKey::wipe();
    VaultKeychain::forgetAllKeptReads();
    LockListeners::runAll();
}

void CryptoService::addLockListener(std::function<void()> listener)
{
    LockListeners::add(std::move(listener));
}

QCoro::Task<std::optional<nlohmann::ordered_json>> CryptoService::getRecoveryMetadata()
{
    return RecoveryWrap::metadata();
}

// ---------------------------------------------------------------- biometric key

QCoro::Task<bool> CryptoService::unlockWithBiometrics()
{
    return BiometricWrap::unlock();
}

bool CryptoService::biometricKeyHeld()
{
    return BiometricWrap::keyHeld();
}

void CryptoService::cancelBiometricPrompt()
{
    BiometricWrap::cancelPrompt();
}

QCoro::Task<void> CryptoService::enableBiometricUnlock()
{
    return BiometricWrap::enable();
}

QCoro::Task<void> CryptoService::deleteBiometricKey()
{
    return BiometricWrap::remove();
}

// ---------------------------------------------------------------- recovery reset and adoption

QCoro::Task<bool> CryptoService::resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword)
{
    // Both the recovery key text and the new password are moved into the delegate, not copied.
    return RecoveryWrap::reset(std::move(recoveryKey), std::move(newPassword));
}

QCoro::Task<std::optional<RecoveredKey>> CryptoService::findRecoveryKey(QString recoveryKey)
{
    return RecoveryWrap::findKey(std::move(recoveryKey));
}

QCoro::Task<bool> CryptoService::resetWithRecoveredKey(RecoveredKey found, QString newPassword)
{
    return RecoveryWrap::resetWithFoundKey(std::move(found), std::move(newPassword));
}

QCoro::Task<std::optional<SecureBytes>> CryptoService::unwrapExternalMasterDek(QString masterSalt, QString password,
                                                                               QString verificationToken,
                                                                               QString wrappedMaster)
{
    // All four strings are moved into KeyAdoption, so none of them is copied here.
    return KeyAdoption::unwrapMasterKey(std::move(masterSalt), std::move(password), std::move(verificationToken),
                                        std::move(wrappedMaster));
}

QCoro::Task<std::optional<RecoveredKey>> CryptoService::unwrapExternalRecoveryKey(QString recoveryKey,
                                                                                  QString recoverySalt,
                                                                                  QString verificationToken,
                                                                                  QString wrappedRecovery)
{
    return KeyAdoption::unwrapRecoveryKey(std::move(recoveryKey), std::move(recoverySalt), std::move(verificationToken),
                                          std::move(wrappedRecovery));
}

QCoro::Task<bool> CryptoService::adoptExternalMasterDek(SecureBytes dek, QString masterSalt, QString password,
                                                        QString recoverySalt, QString verificationToken,
                                                        QString wrappedMaster, QString wrappedRecovery)
{
    // The unwrapped data key is moved into the adoption, so ownership of the SecureBytes passes to
    // KeyAdoption.
    return KeyAdoption::adoptMasterKey(std::move(dek), std::move(masterSalt), std::move(password),
                                       std::move(recoverySalt), std::move(verificationToken), std::move(wrappedMaster),
                                       std::move(wrappedRecovery));
}

QCoro::Task<bool> CryptoService::adoptExternalRecoveryDek(RecoveredKey found, QString newPassword)
{
    return KeyAdoption::adoptRecoveryKey(std::move(found), std::move(newPassword));
}

// ---------------------------------------------------------------- key rewrite

std::shared_ptr<const SecureBytes> CryptoService::previousKey()
{
    // Returns whatever KeyRewrite holds; per the interface, null means no rewrite is pending.
    return KeyRewrite::previousKey();
}

QCoro::Task<void> CryptoService::finishKeyRewrite()
{
    return KeyRewrite::finish();
}

// ---------------------------------------------------------------- database key custody

QCoro::Task<QStringList> CryptoService::dbPasswordCandidates(bool *isNew)
{
    // isNew is passed through untouched and may be null.
    return DbKeyCustody::candidates(isNew);
}

QCoro::Task<bool> CryptoService::holdsDbKeyOfThisVault()
{
    return DbKeyCustody::holdsKeyOfThisVault();
}

QCoro::Task<void> CryptoService::dbOpened(QString key)
{
    // The key string is moved into DbKeyCustody rather than copied.
    return DbKeyCustody::opened(std::move(key));
}

void CryptoService::forgetDbKeyReads()
{
    DbKeyCustody::forgetReads();
}

QCoro::Task<void> CryptoService::discardDbKey()
{
    return DbKeyCustody::discard();
}

bool CryptoService::hasOpenDbKey()
{
    return DbKeyCustody::hasOpenKey();
}

void CryptoService::forgetOpenDbKey()
{
    DbKeyCustody::forgetOpenKey();
}
