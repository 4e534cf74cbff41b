#pragma once

#include <QCoroTask>
#include <QString>
#include <stdexcept>

// A failure of the biometric prompt itself (device lost, service unreachable), not a rejection.
class BiometricPromptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's biometric prompt. authenticate() is true only for a confirmed match; a
// rejection or a cancel is false; failures of the prompt itself throw BiometricPromptError.
class BiometricPrompt {
public:
    struct Options {
        bool useErrorDialogs = true;
        bool stickyAuth = true;
        bool sensitiveTransaction = true;
        bool biometricOnly = true;
    };

    virtual ~BiometricPrompt() = default;

    // Device authentication of any kind is available.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // A biometric sensor can be asked.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // At least one biometric kind is enrolled for this user.
    virtual QCoro::Task<bool> hasEnrolledBiometrics() = 0;
    virtual QCoro::Task<bool> authenticate(QString reason, Options options) = 0;
    // Ends a waiting authenticate() with false; nothing when none waits.
    virtual void cancel() {}
};
