#pragma once

#include "engine/MethodChannel.h"

#include <QObject>
#include <QString>
#include <memory>

class BinaryMessenger;

// The host side of "com.drennvale.app/icloud_sync". On Linux the ubiquity container is a
// folder, $XDG_DATA_HOME/drennvale/iCloud.com.drennvale.app, that the user links to a mounted
// iCloud Drive folder; it counts as available while it exists and is a writable folder. The
// envelope is "Documents/drennvale_sync.enc" inside it, written atomically with mode 0600.
// File work runs on the global thread pool; every reply is given on this object's thread.
class ICloudBackupChannel : public QObject {
    Q_OBJECT
public:
    static constexpr auto kChannel = "com.drennvale.app/icloud_sync";
    static constexpr auto kContainerName = "iCloud.com.drennvale.app";
    static constexpr auto kFileName = "drennvale_sync.enc";

    // "$XDG_DATA_HOME/drennvale/iCloud.com.drennvale.app".
    static QString defaultContainer();

    ICloudBackupChannel(BinaryMessenger *messenger, QString container = defaultContainer(), QObject *parent = nullptr);
    ~ICloudBackupChannel() override;

    const QString &container() const { return m_container; }

    // The Documents folder, created when missing; empty when the container is not available.
    // Safe on any thread.
    static QString documentsFolder(const QString &container);
    static bool isAvailable(const QString &container);

private:
    void handle(const MethodCall &call, MethodChannel::ReplyCallback reply);
    void checkICloudAvailability(MethodChannel::ReplyCallback reply);
    void uploadICloudBackup(QString content, MethodChannel::ReplyCallback reply);
    void downloadICloudBackup(MethodChannel::ReplyCallback reply);
    void deleteICloudBackup(MethodChannel::ReplyCallback reply);
    // Runs the work on the thread pool and gives its reply on this object's thread, or not at
    // all when this object is gone by then.
    void inBackground(std::function<MethodReply()> work, MethodChannel::ReplyCallback reply);

    std::unique_ptr<MethodChannel> m_channel;
    QString m_container;
};
