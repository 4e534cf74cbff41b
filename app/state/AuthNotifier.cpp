/*
 * Drives the access state machine. The constructor starts a first check that moves the state from
 * initial to onboarding or locked, or records the failure so it can be retried. The unlock, setup
 * and reset coroutines await the vault and set a new state only on success. Each coroutine keeps a
 * QPointer to the notifier, because the notifier can be destroyed while the coroutine is
 * suspended. Setup keeps the recovery key in the showingRecoveryKey state until completeSetup
 * clears it and unlocks.
 */
#include "state/AuthNotifier.h"

#include "core/DebugLog.h"
#include "state/VaultAccess.h"

#include <QPointer>

AuthNotifier::AuthNotifier(VaultAccess &vault, QObject *parent) : QObject(parent), m_vault(vault)
{
    // The task is started but not awaited, so construction returns without waiting for the vault's
    // answer.
    checkInitialState();
}

QCoro::Task<void> AuthNotifier::checkInitialState()
{
    QPointer<AuthNotifier> self(this);
    bool firstLaunch = false;
    try {
        firstLaunch = co_await m_vault.isFirstLaunch();
    } catch (...) {
        // Exits without touching any member if the notifier was destroyed during the await.
        if (!self)
            co_return;
        DebugLog::write(QStringLiteral("AuthNotifier: first check failed"));
        m_initialCheckError = std::current_exception();
        m_initialCheckFailed = true;
        emit initialCheckFailedChanged();
        co_return;
    }
    if (!self)
        co_return;
    setState(firstLaunch ? AuthState::onboarding : AuthState::locked);
}

void AuthNotifier::retryInitialCheck()
{
    // A retry is allowed only while the state is still initial after a failure, so a check already
    // running or already done is never repeated.
    if (m_state != AuthState::initial || !m_initialCheckFailed)
        return;
    m_initialCheckFailed = false;
    m_initialCheckError = nullptr;
    emit initialCheckFailedChanged();
    checkInitialState();
}

void AuthNotifier::setState(AuthState next)
{
    if (next == m_state)
        return;
    const AuthState previous = m_state;
    m_state = next;
    emit stateChanged(previous, next);
}

class AuthNotifier::RunningUnlock {
public:
    explicit RunningUnlock(AuthNotifier *notifier) : m_notifier(notifier)
    {
        ++notifier->m_unlocksRunning;
        emit notifier->unlockStarted();
    }
    ~RunningUnlock()
    {
        // Through the QPointer, an unlock that outlives its notifier leaves the counter alone.
        if (m_notifier)
            --m_notifier->m_unlocksRunning;
    }
    RunningUnlock(const RunningUnlock &) = delete;
    RunningUnlock &operator=(const RunningUnlock &) = delete;

private:
    QPointer<AuthNotifier> m_notifier;
};

QCoro::Task<bool> AuthNotifier::unlockWithPassword(QString password)
{
    QPointer<AuthNotifier> self(this);
    const RunningUnlock running(this);
    // Exceptions from the vault reach the caller, unlike in the biometric path, and the guard's
    // destructor still lowers the count while the exception unwinds.
    const bool ok = co_await m_vault.unlockWithPassword(std::move(password));
    if (ok && self)
        setState(AuthState::unlocked);
    co_return ok;
}

QCoro::Task<bool> AuthNotifier::unlockWithBiometrics()
{
    QPointer<AuthNotifier> self(this);
    const RunningUnlock running(this);
    bool ok = false;
    try {
        ok = co_await m_vault.unlockWithBiometrics();
    } catch (...) {
        ok = false;
    }
    if (ok && self)
        setState(AuthState::unlocked);
    co_return ok;
}

void AuthNotifier::cancelBiometrics()
{
    m_vault.cancelBiometrics();
}

bool AuthNotifier::biometricKeyHeld() const
{
    return m_vault.biometricKeyHeld();
}

QCoro::Task<void> AuthNotifier::setupMasterPassword(QString password)
{
    QPointer<AuthNotifier> self(this);
    QString recoveryKey = co_await m_vault.setupMasterPassword(std::move(password));
    if (!self)
        co_return;
    m_pendingRecoveryKey = std::move(recoveryKey);
    setState(AuthState::showingRecoveryKey);
}

QCoro::Task<void> AuthNotifier::completeSetup()
{
    QPointer<AuthNotifier> self(this);
    co_await m_vault.completeSetup();
    if (!self)
        co_return;
    m_pendingRecoveryKey.reset();
    setState(AuthState::unlocked);
}

QCoro::Task<bool> AuthNotifier::resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword)
{
    QPointer<AuthNotifier> self(this);
    const bool ok = co_await m_vault.resetMasterPasswordWithRecoveryKey(std::move(recoveryKey), std::move(newPassword));
    if (ok && self)
        setState(AuthState::unlocked);
    co_return ok;
}

void AuthNotifier::showSetup()
{
    setState(AuthState::firstLaunch);
}

void AuthNotifier::setUnlocked()
{
    setState(AuthState::unlocked);
}

void AuthNotifier::lock(bool force)
{
    // A forced lock ignores the flag, and every lock clears it, so the next hide or idle locks
    // again.
    if (!force && ignoreLifecycle)
        return;
    resetIgnoreLifecycle();
    // Listeners hear of the locked state before the vault itself is locked.
    setState(AuthState::locked);
    m_vault.lock();
}
