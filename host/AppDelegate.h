#pragma once

#include <QObject>
#include <memory>

class BinaryMessenger;
class ICloudBackupChannel;
class MainWindow;
class MethodChannel;

// Finishes the launch: opens the host's own channels, then lets the engine run App.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr auto kICloudChannel = "com.drennvale.app/icloud_sync";
    static constexpr auto kDeepLinkChannel = "com.drennvale.app/deep_link";

    explicit AppDelegate(MainWindow *window, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    static bool applicationSupportsSecureRestorableState() { return true; }

    // Opens the iCloud Drive backup channel on the messenger.
    void setupICloudChannel(BinaryMessenger *messenger);
    // Brings the window forward and hands a drennvale: URL to App.
    void openUrl(const QString &url);

private:
    MainWindow *m_window;
    std::unique_ptr<ICloudBackupChannel> m_iCloudChannel;
    std::unique_ptr<MethodChannel> m_deepLinkChannel;
};
