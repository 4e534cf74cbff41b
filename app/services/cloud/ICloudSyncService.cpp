/*
 * Connects the sync provider interface to iCloud Drive by calling named methods on a host method
 * channel and awaiting their replies as coroutines. Each host call goes through invoke, which
 * suspends on ReplyAwaiter until the channel's callback resumes it, and turns a not-implemented
 * reply into ChannelNotServedError. Connection state lives in m_connected, m_label and a persisted
 * boolean preference, and connect, restoreSession and disconnect keep these and the account
 * notifier in step. Transfers first check availability through ensureAuthorized, then turn an
 * error reply into a CloudStoreException carrying the host's message or a fixed fallback.
 */
#include "services/cloud/ICloudSyncService.h"

#include "core/DebugLog.h"
#include "engine/MethodChannel.h"
#include "platform/PreferencesStore.h"
#include "services/cloud/CloudStoreErrors.h"

#include <coroutine>

// Preference that survives restarts and records only that the user connected; restoreSession reads
// it to decide whether to check availability again.
const QString ICloudSyncService::kConnectedKey = QStringLiteral("icloud_sync_connected");
// Shown as the account, since no user identity is obtained from the host.
const QString ICloudSyncService::kAccountLabel = QStringLiteral("iCloud Drive");

namespace {

void logICloud(const QString &message)
{
    DebugLog::write(QStringLiteral("ICloudSyncService: ") + message);
}

// Resumes the caller with the channel's reply, which always arrives from the event loop.
struct ReplyAwaiter {
    const MethodChannel &channel;
    QString method;
    QVariant arguments;
    // Held through a shared pointer that the callback also captures, so the storage it writes into
    // stays alive for as long as the channel keeps the callback.
    std::shared_ptr<MethodReply> reply = std::make_shared<MethodReply>();

    // Never ready: the answer can only come later, through the callback.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        // The callback stores the answer before resuming, so await_resume finds it in place.
        channel.invokeMethod(method, arguments, [reply = reply, caller](const MethodReply &answer) {
            *reply = answer;
            caller.resume();
        });
    }
    // Hands the caller a copy of the stored answer.
    MethodReply await_resume() const { return *reply; }
};

// Formats an error reply as "code: message" for the log.
QString describe(const MethodReply &reply)
{
    return QStringLiteral("%1: %2").arg(reply.errorCode, reply.errorMessage);
}

} // namespace

// The preferences store is held by reference and must outlive the service.
ICloudSyncService::ICloudSyncService(BinaryMessenger *messenger, PreferencesStore &preferences)
    : m_channel(std::make_unique<MethodChannel>(messenger, QLatin1String(kChannel))), m_preferences(preferences)
{
}

ICloudSyncService::~ICloudSyncService() = default;

// An error reply is returned for the caller to handle; only a reply marking the method as not
// implemented becomes an exception here.
QCoro::Task<MethodReply> ICloudSyncService::invoke(QString method, QVariant arguments)
{
    // A named awaiter: GCC 12 mishandles a temporary one that owns members across the suspension.
    ReplyAwaiter awaiter{*m_channel, method, arguments};
    MethodReply reply = co_await awaiter;
    if (reply.isNotImplemented()) {
        throw ChannelNotServedError(
            QStringLiteral("MissingPluginException: No implementation found for method %1 on channel %2")
                .arg(method, QLatin1String(kChannel))
                .toStdString());
    }
    co_return reply;
}

QCoro::Task<bool> ICloudSyncService::isICloudAvailable()
{
    // An error reply is logged and counts as unavailable, while ChannelNotServedError from invoke
    // propagates.
    const MethodReply reply = co_await invoke(QStringLiteral("isICloudAvailable"), QVariant());
    if (reply.isError()) {
        logICloud(QStringLiteral("availability check error: ") + describe(reply));
        co_return false;
    }
    // Only a boolean true counts: a string "true", a number or an empty value all give false.
    co_return reply.value.typeId() == QMetaType::Bool &&reply.value.toBool();
}

// Connecting asks for no sign-in; it only records that iCloud was available at that moment.
QCoro::Task<bool> ICloudSyncService::connect()
{
    // Awaited into a variable: GCC 12 loses the awaiting frame of a co_await inside a condition.
    const bool available = co_await isICloudAvailable();
    if (!available) {
        logICloud(QStringLiteral("iCloud is not available"));
        co_return false;
    }
    m_connected = true;
    m_label = kAccountLabel;
    // Persisted so the next restoreSession knows to check availability again.
    m_preferences.setBool(kConnectedKey, true);
    m_user.setValue(m_label);
    co_return true;
}

// Rebuilds the state from the persisted flag, checking availability only when the user had
// connected.
QCoro::Task<void> ICloudSyncService::restoreSession()
{
    m_connected = m_preferences.getBool(kConnectedKey).value_or(false);
    if (m_connected) {
        const bool available = co_await isICloudAvailable();
        if (available) {
            m_label = kAccountLabel;
        } else {
            logICloud(QStringLiteral("iCloud is no longer available on this device"));
            m_connected = false;
            m_label.reset();
            // Clearing the persisted flag means later starts skip the availability check until the
            // user connects again.
            m_preferences.setBool(kConnectedKey, false);
        }
    } else {
        m_label.reset();
    }
    // The notifier gets the label only while connected, and nothing otherwise.
    m_user.setValue(m_connected ? m_label : std::nullopt);
}

// Clears memory, the persisted flag and the notifier together; the host is not called and nothing
// in iCloud Drive changes.
void ICloudSyncService::disconnect()
{
    m_connected = false;
    m_label.reset();
    m_preferences.setBool(kConnectedKey, false);
    m_user.setValue(std::nullopt);
}

// Checks only that iCloud is available on the device, not m_connected.
QCoro::Task<void> ICloudSyncService::ensureAuthorized()
{
    const bool available = co_await isICloudAvailable();
    if (!available)
        throw CloudStoreException(CloudStoreErrors::kICloudUnavailable);
}

QCoro::Task<std::optional<QString>> ICloudSyncService::downloadBackup()
{
    co_await ensureAuthorized();
    const MethodReply reply = co_await invoke(QStringLiteral("downloadBackup"), QVariant());
    if (reply.isError()) {
        logICloud(QStringLiteral("download error: ") + describe(reply));
        // An empty host message falls back to the fixed download error text.
        throw CloudStoreException(reply.errorMessage.isEmpty() ? std::string(CloudStoreErrors::kICloudDownloadFailed)
                                                               : reply.errorMessage.toStdString());
    }
    // Any value that is not a string, such as an empty reply when no backup exists, yields no
    // text.
    std::optional<QString> text;
    if (reply.value.typeId() == QMetaType::QString)
        text = reply.value.toString();
    logICloud(QStringLiteral("downloaded backup from iCloud Drive (length: %1)")
                  .arg(text ? QString::number(text->size()) : QStringLiteral("null")));
    co_return text;
}

QCoro::Task<void> ICloudSyncService::uploadBackup(QString envelope)
{
    co_await ensureAuthorized();
    // The host receives the envelope under the key "content" in a map.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("content"), envelope);
    const MethodReply reply = co_await invoke(QStringLiteral("uploadBackup"), arguments);
    if (reply.isError()) {
        logICloud(QStringLiteral("upload error: ") + describe(reply));
        throw CloudStoreException(reply.errorMessage.isEmpty() ? std::string(CloudStoreErrors::kICloudUploadFailed)
                                                               : reply.errorMessage.toStdString());
    }
    logICloud(QStringLiteral("uploaded backup to iCloud Drive"));
}
