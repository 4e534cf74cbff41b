#pragma once

#include "services/cloud/AccountNotifier.h"
#include "services/sync/CloudStorageProvider.h"

#include <QVariant>
#include <memory>
#include <stdexcept>

class BinaryMessenger;
class MethodChannel;
class PreferencesStore;
struct MethodReply;

// The host did not serve a channel call at all (not implemented).
class ChannelNotServedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sync envelope in iCloud Drive, reached through the host's channel
// "com.drennvale.app/icloud_sync". There is no sign-in here: the store only remembers that the
// user connected it ("icloud_sync_connected").
class ICloudSyncService : public CloudStorageProvider {
public:
    static constexpr auto kChannel = "com.drennvale.app/icloud_sync";
    static const QString kConnectedKey;
    static const QString kAccountLabel;

    ICloudSyncService(BinaryMessenger *messenger, PreferencesStore &preferences);
    ~ICloudSyncService() override;

    QCoro::Task<bool> isICloudAvailable();
    QCoro::Task<bool> connect();
    QCoro::Task<void> restoreSession();
    void disconnect();
    bool isSignedIn() const override { return m_connected; }
    QCoro::Task<void> ensureAuthorized() override;
    QCoro::Task<std::optional<QString>> downloadBackup() override;
    QCoro::Task<void> uploadBackup(QString envelope) override;
    AccountNotifier &currentUserNotifier() { return m_user; }

private:
    QCoro::Task<MethodReply> invoke(QString method, QVariant arguments);

    std::unique_ptr<MethodChannel> m_channel;
    PreferencesStore &m_preferences;
    bool m_connected = false;
    std::optional<QString> m_label;
    AccountNotifier m_user;
};
