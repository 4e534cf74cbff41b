#pragma once

#include "platform/LifecycleSource.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class AuthNotifier;
class ShellSettingsStore;

// The state and actions of the master-password screen, apart from its widgets: create mode
// (state firstLaunch) or unlock mode (state locked), growing cooldowns after wrong passwords,
// and the biometric prompt that starts by itself when it is switched on.
class AuthScreenModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { create, unlock };
    enum class Error { none, emptyPassword, passwordsDoNotMatch, incorrectPassword, biometricFailed, failure };
    // 0 weak, 1 fair, 2 good, 3 strong.
    using StrengthRater = std::function<int(const QString &password)>;
    // Asks whether a weak password is to be used; none when the question is dismissed.
    using WeakPasswordQuestion = std::function<QCoro::Task<std::optional<bool>>()>;

    AuthScreenModel(AuthNotifier &auth, ShellSettingsStore &settings, LifecycleSource &lifecycle, StrengthRater rater,
                    QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    bool obscure() const { return m_obscure; }
    bool isSubmitting() const { return m_isSubmitting; }
    bool isLoading() const { return m_isLoading; }
    Error error() const { return m_error; }
    // The fixed sentence of a failure (Error::failure).
    QString errorDetail() const { return m_errorDetail; }
    bool biometricEnabled() const { return m_biometricEnabled; }
    bool biometricInProgress() const { return m_biometricInProgress; }
    bool biometricFailed() const { return m_biometricFailed; }
    int failedAttempts() const { return m_failedAttempts; }
    int cooldownSeconds() const { return m_cooldownSeconds; }
    bool canSubmit() const { return m_cooldownSeconds == 0 && !m_isSubmitting; }
    int strengthOf(const QString &password) const { return m_rater(password.trimmed()); }

    void setWeakPasswordQuestion(WeakPasswordQuestion question) { m_askWeakPassword = std::move(question); }
    void setCooldownTickMs(int ms) { m_cooldownTimer.setInterval(ms); }

    // After the first frame: reads the biometric switch and may start the prompt.
    QCoro::Task<void> start();
    void onPasswordFieldChanged();
    void toggleObscure();
    QCoro::Task<void> submit(QString password, QString confirmation);
    void pressBiometricButton();
    QCoro::Task<void> triggerBiometrics();
    void didChangeAppLifecycleState(AppLifecycleState state);

signals:
    void changed();
    // Both fields are to be emptied (after a set-up or a successful unlock).
    void clearFields();

private:
    QCoro::Task<void> submitPassword(QString password, QString confirmation);
    void startCooldown(int seconds);
    void tickCooldown();
    bool appResumedOrUnknown() const;
    void setError(Error error, QString detail = {});

    AuthNotifier &m_auth;
    ShellSettingsStore &m_settings;
    LifecycleSource &m_lifecycle;
    StrengthRater m_rater;
    WeakPasswordQuestion m_askWeakPassword;
    Mode m_mode;
    QTimer m_cooldownTimer;
    bool m_obscure = true;
    bool m_isSubmitting = false;
    bool m_isLoading = false;
    Error m_error = Error::none;
    QString m_errorDetail;
    bool m_biometricEnabled = false;
    bool m_biometricInProgress = false;
    int m_failedAttempts = 0;
    int m_cooldownSeconds = 0;
    bool m_biometricFailed = false;
    bool m_wasPaused = false;
};
