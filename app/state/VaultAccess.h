#pragma once

#include <QCoroTask>
#include <QString>

// What the access state asks of the key hierarchy. The key hierarchy decides whether a password
// or key is right and holds the data key; the access state only follows it.
class VaultAccess {
public:
    virtual ~VaultAccess() = default;

    virtual QCoro::Task<bool> isFirstLaunch() = 0;
    virtual QCoro::Task<bool> unlockWithPassword(QString password) = 0;
    virtual QCoro::Task<bool> unlockWithBiometrics() = 0;
    // Creates the vault's keys and returns the recovery key text.
    virtual QCoro::Task<QString> setupMasterPassword(QString password) = 0;
    virtual QCoro::Task<void> completeSetup() = 0;
    virtual QCoro::Task<bool> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword) = 0;
    // Wipes the data key at once and tells the lock listeners.
    virtual void lock() = 0;
    // Fingerprint unlock can work in this run (its wrapping key is held in memory only).
    virtual bool biometricKeyHeld() const = 0;
    // Ends a waiting fingerprint check; its unlock gives false.
    virtual void cancelBiometrics() = 0;
};
