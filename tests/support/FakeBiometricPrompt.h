#pragma once

#include "platform/BiometricPrompt.h"

// A prompt whose answers the test sets; counts how often it was shown.
class FakeBiometricPrompt final : public BiometricPrompt {
public:
    bool deviceSupported = true;
    bool canCheck = true;
    bool enrolled = true;
    bool accept = true;
    bool fail = false;
    int prompts = 0;

    QCoro::Task<bool> isDeviceSupported() override { co_return deviceSupported; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return canCheck; }
    QCoro::Task<bool> hasEnrolledBiometrics() override { co_return enrolled; }
    QCoro::Task<bool> authenticate(QString, Options) override
    {
        ++prompts;
        if (fail)
            throw BiometricPromptError("sensor unavailable");
        co_return accept;
    }
};
