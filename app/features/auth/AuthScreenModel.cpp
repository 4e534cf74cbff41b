/*
 * Holds the auth screen's state and runs its actions against AuthNotifier. submit trims and checks
 * the password, then either sets up a master password (in create mode, after the match and
 * weak-password checks) or unlocks, counting failed attempts into a cooldown. Biometric unlocks
 * start from start(), from the button, or on a return to the foreground after a pause, each
 * through triggerBiometrics. Every state change ends in changed(), from which the screen redraws.
 * The coroutines hold a QPointer and stop if the model is deleted while they wait.
 */
#include "features/auth/AuthScreenModel.h"

#include "core/DebugLog.h"
#include "features/auth/AccessErrors.h"
#include "features/auth/CooldownPolicy.h"
#include "state/AuthNotifier.h"
#include "state/ShellSettingsStore.h"

#include <QPointer>

AuthScreenModel::AuthScreenModel(AuthNotifier &auth, ShellSettingsStore &settings, LifecycleSource &lifecycle,
                                 StrengthRater rater, QObject *parent)
    : QObject(parent), m_auth(auth), m_settings(settings), m_lifecycle(lifecycle), m_rater(std::move(rater)),
      m_mode(auth.state() == AuthState::firstLaunch ? Mode::create : Mode::unlock)
{
    // Each tick takes one second off the cooldown.
    m_cooldownTimer.setInterval(1000);
    connect(&m_cooldownTimer, &QTimer::timeout, this, &AuthScreenModel::tickCooldown);
    connect(&m_lifecycle, &LifecycleSource::stateChanged, this, &AuthScreenModel::didChangeAppLifecycleState);
}

bool AuthScreenModel::appResumedOrUnknown() const
{
    const auto state = m_lifecycle.state();
    // A platform that reports no lifecycle state counts as in the foreground.
    return !state || *state == AppLifecycleState::resumed;
}

void AuthScreenModel::setError(Error error, QString detail)
{
    m_error = error;
    m_errorDetail = std::move(detail);
}

QCoro::Task<void> AuthScreenModel::start()
{
    QPointer<AuthScreenModel> self(this);
    bool enabled = false;
    try {
        enabled = co_await m_settings.isBiometricEnabled();
    } catch (...) {
        DebugLog::write(QStringLiteral("AuthScreen: biometric setting could not be read"));
    }
    if (!self)
        co_return;
    // The wrapping key lives only in the running process: before the first password unlock of
    // a run there is nothing a finger could open, so no button and no prompt.
    m_biometricEnabled = enabled && m_auth.biometricKeyHeld();
    emit changed();
    // The automatic prompt comes only while the vault is locked, biometrics are usable and the app
    // is in the foreground.
    if (m_auth.state() == AuthState::locked && m_biometricEnabled && appResumedOrUnknown())
        co_await triggerBiometrics();
}

void AuthScreenModel::onPasswordFieldChanged()
{
    // Typing clears any shown error; changed is emitted anyway so the strength meter and the match
    // icon follow the text.
    if (m_error != Error::none)
        setError(Error::none);
    emit changed();
}

void AuthScreenModel::toggleObscure()
{
    m_obscure = !m_obscure;
    emit changed();
}

QCoro::Task<void> AuthScreenModel::submit(QString password, QString confirmation)
{
    // Ignored during a cooldown or while a submission runs, so a double press sends one attempt.
    if (m_cooldownSeconds > 0 || m_isSubmitting)
        co_return;
    // Trimmed before the empty check, so "   " counts as empty and sets emptyPassword.
    password = password.trimmed();
    if (password.isEmpty()) {
        setError(Error::emptyPassword);
        emit changed();
        co_return;
    }
    QPointer<AuthScreenModel> self(this);
    m_isSubmitting = true;
    emit changed();
    try {
        co_await submitPassword(std::move(password), std::move(confirmation));
    } catch (...) {
        // A set-up or unlock that the keychain or the store refused must say so.
        if (self) {
            DebugLog::write(QStringLiteral("AuthScreen: submission failed"));
            setError(Error::failure, AccessErrors::describe(std::current_exception()));
        }
    }
    if (!self)
        co_return;
    // Both flags reset after every outcome, including an error, so the button works again.
    m_isSubmitting = false;
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> AuthScreenModel::submitPassword(QString password, QString confirmation)
{
    QPointer<AuthScreenModel> self(this);
    if (m_auth.state() == AuthState::firstLaunch) {
        // The confirmation is trimmed like the password, so " abc" and "abc " match.
        if (confirmation.trimmed() != password) {
            setError(Error::passwordsDoNotMatch);
            co_return;
        }
        // A rating of 0 asks first; without a question callback the set-up stops here.
        if (m_rater(password) == 0) {
            if (!m_askWeakPassword)
                co_return;
            const std::optional<bool> useAnyway = co_await m_askWeakPassword();
            // Only an explicit true goes on: false, nullopt or a deleted model end the submission.
            if (!self || useAnyway != true)
                co_return;
        }
        m_isLoading = true;
        emit changed();
        // An exception from the set-up reaches submit's catch, which stores the AccessErrors
        // sentence.
        co_await m_auth.setupMasterPassword(password);
        if (self)
            emit clearFields();
        co_return;
    }
    m_isLoading = true;
    emit changed();
    const bool ok = co_await m_auth.unlockWithPassword(password);
    if (!self)
        co_return;
    if (ok) {
        m_failedAttempts = 0;
        m_cooldownTimer.stop();
        emit clearFields();
        co_return;
    }
    ++m_failedAttempts;
    // The count of failures so far picks the delay from CooldownPolicy; 0 means no cooldown.
    const int seconds = CooldownPolicy::secondsAfterFailures(m_failedAttempts);
    if (seconds > 0)
        startCooldown(seconds);
    setError(Error::incorrectPassword);
}

void AuthScreenModel::startCooldown(int seconds)
{
    m_cooldownTimer.stop();
    m_cooldownSeconds = seconds;
    m_cooldownTimer.start();
    emit changed();
}

void AuthScreenModel::tickCooldown()
{
    // Counts down to 1, then stops the timer and clears to 0: 3 becomes 2, then 1, then 0 over
    // three ticks.
    if (m_cooldownSeconds > 1) {
        --m_cooldownSeconds;
    } else {
        m_cooldownTimer.stop();
        m_cooldownSeconds = 0;
    }
    emit changed();
}

void AuthScreenModel::pressBiometricButton()
{
    // While the reader waits for a finger the button is its Cancel.
    if (m_biometricInProgress) {
        m_auth.cancelBiometrics();
        return;
    }
    // Pressing the button clears an earlier failure, which otherwise blocks the automatic prompt
    // on resume.
    m_biometricFailed = false;
    triggerBiometrics();
}

QCoro::Task<void> AuthScreenModel::triggerBiometrics()
{
    if (m_biometricInProgress || m_cooldownSeconds > 0 || !appResumedOrUnknown())
        co_return;
    QPointer<AuthScreenModel> self(this);
    m_biometricInProgress = true;
    if (m_error != Error::none)
        setError(Error::none);
    emit changed();
    const bool ok = co_await m_auth.unlockWithBiometrics();
    if (!self)
        co_return;
    if (ok) {
        m_biometricFailed = false;
    } else {
        m_biometricFailed = true;
        // If the app left the foreground meanwhile, the failure is recorded but no error is shown.
        if (appResumedOrUnknown())
            setError(Error::biometricFailed);
    }
    m_biometricInProgress = false;
    emit changed();
}

void AuthScreenModel::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::paused) {
        m_wasPaused = true;
        return;
    }
    // Re-prompts on resume only after a pause, while locked, enabled, idle, not failed and not
    // cooling down; clearing m_wasPaused means one pause gives at most one prompt.
    if (state == AppLifecycleState::resumed && m_auth.state() == AuthState::locked && m_biometricEnabled &&
        !m_biometricInProgress && !m_biometricFailed && m_wasPaused && m_cooldownSeconds == 0) {
        m_wasPaused = false;
        triggerBiometrics();
    }
}
