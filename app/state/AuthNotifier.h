#pragma once

#include "state/AuthState.h"

#include <QCoroTask>
#include <QObject>
#include <exception>
#include <optional>

class VaultAccess;

// The holder of the access state. Listeners hear of every change at once, before the operation
// that made it goes on; setting the value already held tells nobody. The state only changes
// after the key hierarchy's work has succeeded.
class AuthNotifier : public QObject {
    Q_OBJECT
public:
    // Starts the first check (is a vault set up?) at once.
    explicit AuthNotifier(VaultAccess &vault, QObject *parent = nullptr);

    AuthState state() const { return m_state; }
    // From an unlock's start to its end, whatever its outcome.
    bool unlockInProgress() const { return m_unlocksRunning > 0; }
    const std::optional<QString> &pendingRecoveryKey() const { return m_pendingRecoveryKey; }

    // While true, hiding, pausing or idling does not lock the vault. Whoever sets it clears it.
    bool ignoreLifecycle = false;

    QCoro::Task<bool> unlockWithPassword(QString password);
    // Every failure, cancelled prompt or error gives false.
    QCoro::Task<bool> unlockWithBiometrics();
    void cancelBiometrics();
    bool biometricKeyHeld() const;
    QCoro::Task<void> setupMasterPassword(QString password);
    QCoro::Task<void> completeSetup();
    QCoro::Task<bool> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword);
    void showSetup();
    void setUnlocked();
    // Locks unless ignoreLifecycle holds and force is false; every lock clears the flag.
    void lock(bool force = false);
    void resetIgnoreLifecycle() { ignoreLifecycle = false; }

    // The first check failed (the keychain could not be read); the state stays initial.
    bool initialCheckFailed() const { return m_initialCheckFailed; }
    // What ended the failed first check (a locked keychain reads differently from one that
    // cannot be reached).
    std::exception_ptr initialCheckError() const { return m_initialCheckError; }
    void retryInitialCheck();

signals:
    void stateChanged(AuthState previous, AuthState next);
    // An unlock (password or biometrics) has started; its success comes as a state change.
    void unlockStarted();
    void initialCheckFailedChanged();

private:
    QCoro::Task<void> checkInitialState();
    void setState(AuthState next);
    // Counts the unlock running from its construction to its end, and tells of its start.
    class RunningUnlock;

    VaultAccess &m_vault;
    AuthState m_state = AuthState::initial;
    int m_unlocksRunning = 0;
    std::optional<QString> m_pendingRecoveryKey;
    bool m_initialCheckFailed = false;
    std::exception_ptr m_initialCheckError;
};
