#pragma once

#include "services/bridge/BridgeConnection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTcpServer>

// The loopback listener: 127.0.0.1 only, one request per connection. At most kMaxConnections
// may be reading a request at once (each may hold a body of up to 10 MiB); connections that are
// only sending a reply or draining are bounded by time instead. When a new connection finds the
// bound reached, the oldest one that has not yet passed the gate is dropped to make room, so
// that silent or trickling connections cannot shut the extension out.
class BridgeHttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 64;

    BridgeHttpServer(BridgeConnection::Handlers handlers, BridgeConnection::Limits limits = {},
                     QObject *parent = nullptr);
    ~BridgeHttpServer() override;

    // False with errorString() when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    QAbstractSocket::SocketError serverError() const { return m_server.serverError(); }
    int openConnections() const { return int(m_connections.size()); }
    int readingConnections() const { return int(m_reading.size()); }

    // Stops listening and drops every open connection.
    void close();

private:
    void onNewConnection();
    bool makeRoom();

    QTcpServer m_server;
    BridgeConnection::Handlers m_handlers;
    BridgeConnection::Limits m_limits;
    QSet<BridgeConnection *> m_connections;
    QList<BridgeConnection *> m_reading; // oldest first
};
