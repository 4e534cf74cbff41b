/*
 * Declares the final VaultAccess implementation. It has no data members, so every answer and every
 * effect on the vault comes from the CryptoService functions that its methods forward to.
 */
#pragma once

#include "state/VaultAccess.h"

// The access state's view of the process-wide key hierarchy.
class CryptoVaultAccess final : public VaultAccess {
public:
    QCoro::Task<bool> isFirstLaunch() override;
    QCoro::Task<bool> unlockWithPassword(QString password) override;
    QCoro::Task<bool> unlockWithBiometrics() override;
    QCoro::Task<QString> setupMasterPassword(QString password) override;
    QCoro::Task<void> completeSetup() override;
    QCoro::Task<bool> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword) override;
    void lock() override;
    bool biometricKeyHeld() const override;
    void cancelBiometrics() override;
};
