/*
 * Adapts the VaultAccess interface onto the static CryptoService functions. Every coroutine awaits
 * the matching service task and returns its result unchanged, and the three synchronous calls pass
 * straight through. String arguments are moved into the service call, so no copy of a password or
 * recovery key is kept here.
 */
#include "features/auth/CryptoVaultAccess.h"

#include "services/vault/CryptoService.h"

QCoro::Task<bool> CryptoVaultAccess::isFirstLaunch()
{
    co_return co_await CryptoService::isFirstLaunch();
}

QCoro::Task<bool> CryptoVaultAccess::unlockWithPassword(QString password)
{
    co_return co_await CryptoService::unlockWithPassword(std::move(password));
}

QCoro::Task<bool> CryptoVaultAccess::unlockWithBiometrics()
{
    co_return co_await CryptoService::unlockWithBiometrics();
}

QCoro::Task<QString> CryptoVaultAccess::setupMasterPassword(QString password)
{
    co_return co_await CryptoService::setupMasterPassword(std::move(password));
}

QCoro::Task<void> CryptoVaultAccess::completeSetup()
{
    co_await CryptoService::completeSetup();
}

QCoro::Task<bool> CryptoVaultAccess::resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword)
{
    co_return co_await CryptoService::resetMasterPasswordWithRecoveryKey(std::move(recoveryKey),
                                                                         std::move(newPassword));
}

void CryptoVaultAccess::lock()
{
    CryptoService::lock();
}

bool CryptoVaultAccess::biometricKeyHeld() const
{
    return CryptoService::biometricKeyHeld();
}

// The interface's cancel maps onto the service's cancelBiometricPrompt, and nothing else happens
// on cancel.
void CryptoVaultAccess::cancelBiometrics()
{
    CryptoService::cancelBiometricPrompt();
}
