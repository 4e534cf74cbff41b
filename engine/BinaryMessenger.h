#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

// Named binary channels between the two sides of the process. Messages and replies are
// delivered from the event loop, never re-entrantly from inside send(); a channel without a
// handler answers with an empty reply ("not implemented").
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    explicit BinaryMessenger(QObject *parent = nullptr);

    void send(const QString &channel, const QByteArray &message, Reply onReply = {});
    void setMessageHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const;

private:
    void deliver(const QString &channel, const QByteArray &message, Reply onReply);

    QHash<QString, Handler> m_handlers;
};
