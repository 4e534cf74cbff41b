/*
 * Stands in for the vault's key hierarchy with public fields: a password unlock compares against
 * password, set-up replaces it and returns recoveryKey, and a reset with the right recovery key
 * replaces it too. Every async call first waits delayMs on a single-shot timer. All of them except
 * the biometric unlock then throw failNext once if it is set; the biometric unlock throws only
 * when biometricThrows is set. lock() and the biometric helpers only count calls and flip state.
 */
#pragma once

#include "state/VaultAccess.h"

#include <QCoroTimer>
#include <QTimer>
#include <exception>
#include <functional>

// A key hierarchy in memory: one master password, one recovery key, a switchable biometric
// answer, optional failures and an optional delay before each answer.
class FakeVaultAccess final : public VaultAccess {
public:
    bool firstLaunch = true;
    QString password = QStringLiteral("correct horse");
    QString recoveryKey = QStringLiteral("ABCD-EFGH-JKLM-NPQR");
    bool biometricAnswer = false;
    bool biometricThrows = false;
    bool unlocked = false;
    bool biometricHeld = true;
    int biometricCancels = 0;
    int lockCalls = 0;
    int unlockCalls = 0;
    int biometricCalls = 0;
    QString lastSetupPassword;
    // Thrown by the next call that consults it (set-up, unlock, complete, first check).
    std::exception_ptr failNext;
    int delayMs = 0;

    QCoro::Task<bool> isFirstLaunch() override
    {
        co_await wait();
        rethrowPending();
        co_return firstLaunch;
    }
    QCoro::Task<bool> unlockWithPassword(QString candidate) override
    {
        // Counted before the wait and the pending failure, so a call that throws is still counted.
        ++unlockCalls;
        co_await wait();
        rethrowPending();
        // A wrong candidate also clears unlocked, e.g. "wrong" against "correct horse" leaves the
        // vault locked even if it was open.
        unlocked = candidate == password;
        co_return unlocked;
    }
    QCoro::Task<bool> unlockWithBiometrics() override
    {
        ++biometricCalls;
        co_await wait();
        if (biometricThrows)
            throw std::runtime_error("prompt failed");
        unlocked = biometricAnswer;
        co_return biometricAnswer;
    }
    QCoro::Task<QString> setupMasterPassword(QString newPassword) override
    {
        co_await wait();
        rethrowPending();
        lastSetupPassword = newPassword;
        password = newPassword;
        unlocked = true;
        co_return QString(recoveryKey);
    }
    QCoro::Task<void> completeSetup() override
    {
        co_await wait();
        rethrowPending();
        firstLaunch = false;
    }
    QCoro::Task<bool> resetMasterPasswordWithRecoveryKey(QString key, QString newPassword) override
    {
        co_await wait();
        rethrowPending();
        // A wrong key leaves password and unlocked as they were.
        if (key != recoveryKey)
            co_return false;
        password = newPassword;
        unlocked = true;
        co_return true;
    }
    void lock() override
    {
        ++lockCalls;
        unlocked = false;
    }
    bool biometricKeyHeld() const override { return biometricHeld; }
    void cancelBiometrics() override { ++biometricCancels; }

private:
    QCoro::Task<void> wait()
    {
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
    }
    void rethrowPending()
    {
        if (failNext) {
            // Cleared before rethrowing, so only the next consulting call fails and later calls
            // succeed.
            auto error = failNext;
            failNext = nullptr;
            std::rethrow_exception(error);
        }
    }
};
