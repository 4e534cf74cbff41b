#include "platform/FprintdBiometricPrompt.h"

#include "platform/DBusMethodCall.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDevice = QStringLiteral("net.reactivated.Fprint.Device");

QDBusMessage fprintdCall(const QString &path, const QString &interface, const QString &method,
                         const QVariantList &arguments = {})
{
    return dbusMethodCall(kFprintService, path, interface, method, arguments);
}

} // namespace

void FprintdVerifyListener::onVerifyStatus(const QString &status, bool done)
{
    if (!done || result || cancelled)
        return;
    result = status;
    emit finished();
}

void FprintdVerifyListener::cancel()
{
    if (result || cancelled)
        return;
    cancelled = true;
    emit finished();
}

FprintdBiometricPrompt::FprintdBiometricPrompt(QDBusConnection bus, int timeLimitMs)
    : m_bus(std::move(bus)), m_timeLimitMs(timeLimitMs)
{
}

void FprintdBiometricPrompt::cancel()
{
    if (m_waiting)
        m_waiting->cancel();
}

QCoro::Task<std::optional<QString>> FprintdBiometricPrompt::defaultDevice()
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    QDBusPendingCall pending = m_bus.asyncCall(fprintdCall(kManagerPath, kManager, QStringLiteral("GetDefaultDevice")));
    co_await pending;
    QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError())
        co_return std::nullopt; // no fprintd, or NoSuchDevice
    co_return reply.value().path();
}

QCoro::Task<bool> FprintdBiometricPrompt::isDeviceSupported()
{
    const auto device = co_await defaultDevice();
    co_return device.has_value();
}

QCoro::Task<bool> FprintdBiometricPrompt::canCheckBiometrics()
{
    const auto device = co_await defaultDevice();
    co_return device.has_value();
}

QCoro::Task<bool> FprintdBiometricPrompt::hasEnrolledBiometrics()
{
    const auto device = co_await defaultDevice();
    if (!device)
        co_return false;
    // The empty user name means the caller's own user.
    QDBusPendingCall pending =
        m_bus.asyncCall(fprintdCall(*device, kDevice, QStringLiteral("ListEnrolledFingers"), {QString()}));
    co_await pending;
    QDBusPendingReply<QStringList> reply = pending;
    co_return !reply.isError() && !reply.value().isEmpty();
}

QCoro::Task<bool> FprintdBiometricPrompt::authenticate(QString, Options)
{
    // One check at a time: the one before ends (and releases the reader) first.
    cancel();
    FprintdVerifyListener listener;
    m_waiting = &listener;
    const auto device = co_await defaultDevice();
    if (!device)
        throw BiometricPromptError("No fingerprint reader is available");

    QDBusPendingCall claim = m_bus.asyncCall(fprintdCall(*device, kDevice, QStringLiteral("Claim"), {QString()}));
    co_await claim;
    if (claim.isError())
        throw BiometricPromptError("The fingerprint reader could not be claimed: " +
                                   claim.error().name().toStdString());
    // Cancelled while the reader was being claimed: it is released again at once.
    if (listener.cancelled) {
        QDBusPendingCall release = m_bus.asyncCall(fprintdCall(*device, kDevice, QStringLiteral("Release")));
        co_await release;
        co_return false;
    }

    m_bus.connect(kFprintService, *device, kDevice, QStringLiteral("VerifyStatus"), &listener,
                  SLOT(onVerifyStatus(QString, bool)));
    QDBusPendingCall start =
        m_bus.asyncCall(fprintdCall(*device, kDevice, QStringLiteral("VerifyStart"), {QStringLiteral("any")}));
    co_await start;
    const bool started = !start.isError();
    // A finger that never comes ends the check after the time limit, like a cancel.
    if (started && !listener.result && !listener.cancelled)
        co_await qCoro(&listener, &FprintdVerifyListener::finished, std::chrono::milliseconds(m_timeLimitMs));
    m_bus.disconnect(kFprintService, *device, kDevice, QStringLiteral("VerifyStatus"), &listener,
                     SLOT(onVerifyStatus(QString, bool)));
    if (started) {
        QDBusPendingCall stop = m_bus.asyncCall(fprintdCall(*device, kDevice, QStringLiteral("VerifyStop")));
        co_await stop;
    }
    QDBusPendingCall release = m_bus.asyncCall(fprintdCall(*device, kDevice, QStringLiteral("Release")));
    co_await release;

    if (m_waiting == &listener)
        m_waiting = nullptr;
    if (!started)
        throw BiometricPromptError("The fingerprint check could not start: " + start.error().name().toStdString());
    if (!listener.result)
        co_return false; // cancelled or out of time
    const QString result = *listener.result;
    if (result == QStringLiteral("verify-match"))
        co_return true;
    if (result == QStringLiteral("verify-no-match"))
        co_return false;
    throw BiometricPromptError("The fingerprint check failed: " + result.toStdString());
}
