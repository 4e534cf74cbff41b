#pragma once

#include "platform/BiometricPrompt.h"

#include <QCoroTimer>
#include <chrono>

// A prompt whose answers the test sets; counts how often it was shown. Held, it waits for the
// finger until release() (or, unless told to ignore cancels, until cancel()), so that a lock or
// an unlock can come in between; a cancel makes its answer false unless it ignores cancels (a
// late answer of a prompt that cannot be stopped).
class FakeBiometricPrompt final : public BiometricPrompt {
public:
    bool deviceSupported = true;
    bool canCheck = true;
    bool enrolled = true;
    bool accept = true;
    bool fail = false;
    int prompts = 0;
    int cancels = 0;
    bool held = false;
    bool ignoresCancel = false;

    void release() { held = false; }

    QCoro::Task<bool> isDeviceSupported() override { co_return deviceSupported; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return canCheck; }
    QCoro::Task<bool> hasEnrolledBiometrics() override { co_return enrolled; }
    QCoro::Task<bool> authenticate(QString, Options) override
    {
        ++prompts;
        m_cancelled = false;
        m_waiting = true;
        while (held && (ignoresCancel || !m_cancelled))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        m_waiting = false;
        if (fail)
            throw BiometricPromptError("sensor unavailable");
        co_return accept && (ignoresCancel || !m_cancelled);
    }
    void cancel() override
    {
        if (!m_waiting)
            return;
        ++cancels;
        m_cancelled = true;
    }

private:
    bool m_waiting = false;
    bool m_cancelled = false;
};
