#pragma once

#include "services/bridge/BridgeConnection.h"

#include <QObject>
#include <QSet>
#include <QTcpServer>

// The loopback listener: 127.0.0.1 only, one request per connection. At most kMaxConnections
// may be reading a request at once (each may buffer a body of up to 10 MiB); connections that
// are only sending a reply or draining are bounded by time instead.
class BridgeHttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 64;
    static constexpr int kIdleTimeoutMs = 30'000;

    BridgeHttpServer(BridgeConnection::Handler handler, BridgeConnection::EarlyReply earlyReply,
                     int idleTimeoutMs = kIdleTimeoutMs, QObject *parent = nullptr);
    ~BridgeHttpServer() override;

    // False with errorString() when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    int openConnections() const { return int(m_connections.size()); }
    int readingConnections() const { return int(m_reading.size()); }

    // Stops listening and drops every open connection.
    void close();

private:
    void onNewConnection();

    QTcpServer m_server;
    BridgeConnection::Handler m_handler;
    BridgeConnection::EarlyReply m_earlyReply;
    int m_idleTimeoutMs;
    QSet<BridgeConnection *> m_connections;
    QSet<BridgeConnection *> m_reading;
};
