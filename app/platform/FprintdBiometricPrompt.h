#pragma once

#include "platform/BiometricPrompt.h"

#include <QDBusConnection>
#include <QObject>
#include <optional>

// The fingerprint prompt through fprintd ("net.reactivated.Fprint" on the system bus).
// Supported only while fprintd reports a device; a match of any enrolled finger confirms.
class FprintdBiometricPrompt final : public BiometricPrompt {
public:
    explicit FprintdBiometricPrompt(QDBusConnection bus = QDBusConnection::systemBus());

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> hasEnrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason, Options options) override;

private:
    QCoro::Task<std::optional<QString>> defaultDevice();

    QDBusConnection m_bus;
};

// Collects the device's VerifyStatus signals; the final one ends the verification.
class FprintdVerifyListener : public QObject {
    Q_OBJECT

public:
    std::optional<QString> result;

public slots:
    void onVerifyStatus(const QString &status, bool done);

signals:
    void finished();
};
