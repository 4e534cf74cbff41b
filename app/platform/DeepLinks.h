#pragma once

#include <QObject>
#include <QUrl>

class BinaryMessenger;
class MethodChannel;

// drennvale: URLs that the host hands over (a browser sign-in returning to the application).
class DeepLinks : public QObject {
    Q_OBJECT
public:
    static constexpr auto kChannel = "com.drennvale.app/deep_link";

    explicit DeepLinks(BinaryMessenger *messenger, QObject *parent = nullptr);
    ~DeepLinks() override;

signals:
    void urlReceived(const QUrl &url);

private:
    MethodChannel *m_channel;
};
