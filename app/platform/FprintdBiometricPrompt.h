#pragma once

#include "platform/BiometricPrompt.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <optional>

class FprintdVerifyListener;

// The fingerprint prompt through fprintd ("net.reactivated.Fprint" on the system bus).
// Supported only while fprintd reports a device; a match of any enrolled finger confirms. A
// check waits at most the time limit (30 s), ends early on cancel(), and releases the reader
// on every ending; a new check ends the one before it.
class FprintdBiometricPrompt final : public BiometricPrompt {
public:
    static constexpr int kTimeLimitMs = 30000;

    explicit FprintdBiometricPrompt(QDBusConnection bus = QDBusConnection::systemBus(), int timeLimitMs = kTimeLimitMs);

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> hasEnrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason, Options options) override;
    void cancel() override;

private:
    QCoro::Task<std::optional<QString>> defaultDevice();

    QDBusConnection m_bus;
    int m_timeLimitMs;
    QPointer<FprintdVerifyListener> m_waiting;
};

// Collects the device's VerifyStatus signals; the final one ends the verification.
class FprintdVerifyListener : public QObject {
    Q_OBJECT

public:
    std::optional<QString> result;
    bool cancelled = false;

    void cancel();

public slots:
    void onVerifyStatus(const QString &status, bool done);

signals:
    void finished();
};
