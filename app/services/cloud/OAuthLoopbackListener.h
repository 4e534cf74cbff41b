#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <optional>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

// The redirect listener of a browser sign-in: bound to 127.0.0.1 and ::1 only, never to all
// addresses. The callback is the first request to "/" that carries the state of this sign-in
// (with a code, or with the error answer of a declined consent); only it is handed on. Any
// other request (another program or page loading the address, a forged or stale state) is
// answered "400 Bad Request" and the listener goes on waiting. Closing (or destroying) it
// frees the port for the next sign-in.
class OAuthLoopbackListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequestBytes = 16 * 1024;

    explicit OAuthLoopbackListener(QString expectedState, QObject *parent = nullptr);
    ~OAuthLoopbackListener() override;

    // Port 0 picks a free port (tests). False when 127.0.0.1 cannot be bound.
    bool listen(quint16 port);
    void close();
    bool isListening() const;
    quint16 port() const { return m_port; }
    // The addresses it is bound to.
    QList<QHostAddress> addresses() const;
    // "http://localhost:<port>".
    QString redirectUri() const;
    bool hasCallback() const { return m_delivered; }

    // The callback's query; nothing when the limit passes first. cancel() ends the wait with
    // the error answer "error=cancelled" (and the state). The listener stays open; its owner
    // closes it.
    QCoro::Task<std::optional<QUrlQuery>> waitForCallback(std::chrono::milliseconds limit);
    void cancel();

signals:
    // The query of the callback.
    void callbackReceived(const QUrlQuery &query);

private:
    void accept(QTcpServer *server);
    void serve(QTcpSocket *socket);

    QString m_expectedState;
    QList<QTcpServer *> m_servers;
    std::optional<QUrlQuery> m_query;
    quint16 m_port = 0;
    bool m_delivered = false;
};
