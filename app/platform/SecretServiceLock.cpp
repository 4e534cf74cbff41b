#include "platform/SecretServiceLock.h"

#include "platform/DBusMethodCall.h"
#include "platform/SecretServiceNames.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kNoObject = QStringLiteral("/");

QDBusMessage secretServiceCall(const QString &path, const QString &interface, const QString &method,
                               const QVariantList &arguments = {})
{
    return dbusMethodCall(kSecretService, path, interface, method, arguments);
}

} // namespace

void SecretServicePromptListener::onCompleted(bool, const QDBusVariant &)
{
    completed = true;
    emit finished();
}

SecretServiceLock::SecretServiceLock(QDBusConnection bus, int promptTimeoutMs)
    : m_bus(std::move(bus)), m_promptTimeoutMs(promptTimeoutMs)
{
}

QCoro::Task<QString> SecretServiceLock::defaultCollection()
{
    if (!m_collection.isEmpty()) {
        const QString known = m_collection;
        co_return known;
    }
    if (!m_bus.isConnected())
        co_return QString();
    QDBusPendingCall pending = m_bus.asyncCall(secretServiceCall(
        kSecretServicePath, kSecretServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")}));
    co_await pending;
    QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError())
        co_return QString();
    const QString path = reply.value().path();
    if (path != kNoObject)
        m_collection = path;
    co_return path;
}

QCoro::Task<bool> SecretServiceLock::isLocked()
{
    const QString collection = co_await defaultCollection();
    if (collection.isEmpty())
        co_return true;
    // No default collection yet: nothing was ever written, so nothing can be hidden.
    if (collection == kNoObject)
        co_return false;
    QDBusPendingCall pending =
        m_bus.asyncCall(secretServiceCall(collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("Get"), {kCollectionInterface, QStringLiteral("Locked")}));
    co_await pending;
    QDBusPendingReply<QDBusVariant> reply = pending;
    if (reply.isError())
        co_return true;
    const bool locked = reply.value().variant().toBool();
    co_return locked;
}

QCoro::Task<bool> SecretServiceLock::isLockedJoining()
{
    const SharedTask<bool>::Start check = [this] { return isLocked(); };
    const bool locked = co_await m_pending.join(check);
    co_return locked;
}

QCoro::Task<bool> SecretServiceLock::unlock()
{
    const SharedTask<bool>::Start prompt = [this] { return unlockOnce(); };
    const bool unlocked = co_await m_pendingUnlock.join(prompt);
    co_return unlocked;
}

QCoro::Task<bool> SecretServiceLock::unlockOnce()
{
    bool unlocked = false;
    try {
        unlocked = co_await promptUnlock();
    } catch (...) {
        unlocked = false;
    }
    co_return unlocked;
}

QCoro::Task<bool> SecretServiceLock::promptUnlock()
{
    const QString collection = co_await defaultCollection();
    if (collection.isEmpty())
        co_return false;
    if (collection == kNoObject)
        co_return true;
    QDBusPendingCall pending =
        m_bus.asyncCall(secretServiceCall(kSecretServicePath, kSecretServiceInterface, QStringLiteral("Unlock"),
                                          {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})}));
    co_await pending;
    QDBusPendingReply<QList<QDBusObjectPath>, QDBusObjectPath> reply = pending;
    if (reply.isError())
        co_return false;
    const QString prompt = reply.argumentAt<1>().path();
    if (prompt != kNoObject) {
        SecretServicePromptListener listener;
        m_bus.connect(kSecretService, prompt, kPromptInterface, QStringLiteral("Completed"), &listener,
                      SLOT(onCompleted(bool, QDBusVariant)));
        QDBusPendingCall shown =
            m_bus.asyncCall(secretServiceCall(prompt, kPromptInterface, QStringLiteral("Prompt"), {QString()}));
        co_await shown;
        // The user may take a while to type the keyring password; a prompt that never ends
        // leaves the collection locked.
        if (!shown.isError() && !listener.completed)
            co_await qCoro(&listener, &SecretServicePromptListener::finished,
                           std::chrono::milliseconds(m_promptTimeoutMs));
        if (!listener.completed) {
            // Left open, the prompt would stay in the service's queue ahead of the next one.
            QDBusPendingCall dismissed =
                m_bus.asyncCall(secretServiceCall(prompt, kPromptInterface, QStringLiteral("Dismiss")));
            co_await dismissed;
        }
        m_bus.disconnect(kSecretService, prompt, kPromptInterface, QStringLiteral("Completed"), &listener,
                         SLOT(onCompleted(bool, QDBusVariant)));
    }
    const bool locked = co_await isLocked();
    co_return !locked;
}
