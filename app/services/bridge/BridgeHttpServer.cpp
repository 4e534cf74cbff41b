/*
 * Accepts loopback connections and wraps each socket in a BridgeConnection with the shared
 * handlers and limits. Each connection is tracked in two places: a set of every open connection,
 * and a list, oldest first, of those still reading. A connection's answered signal takes it off
 * the list, and its finished signal takes it out of both. When the list already holds
 * kMaxConnections readers, a new arrival first evicts the oldest reader not yet through the gate.
 */
#include "services/bridge/BridgeHttpServer.h"

#include <QHostAddress>

BridgeHttpServer::BridgeHttpServer(BridgeConnection::Handlers handlers, BridgeConnection::Limits limits,
                                   QObject *parent)
    : QObject(parent), m_handlers(std::move(handlers)), m_limits(limits)
{
    m_server.setMaxPendingConnections(kMaxConnections);
    connect(&m_server, &QTcpServer::newConnection, this, &BridgeHttpServer::onNewConnection);
}

BridgeHttpServer::~BridgeHttpServer()
{
    close();
}

bool BridgeHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

void BridgeHttpServer::close()
{
    m_server.close();
    // The set is copied and both containers cleared first, because each abort emits finished,
    // whose slot removes from these containers, and they must not change while being iterated.
    const auto open = m_connections;
    m_connections.clear();
    m_reading.clear();
    for (BridgeConnection *connection : open)
        connection->abort();
}

bool BridgeHttpServer::makeRoom()
{
    for (BridgeConnection *connection : m_reading) {
        if (!connection->hasPassedGate()) {
            connection->abort(); // its finished() takes it out of both sets
            return true;
        }
    }
    return false;
}

void BridgeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_reading.size() >= kMaxConnections && !makeRoom()) {
            // Every slot holds a request that passed the gate: refuse at once rather than queue.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new BridgeConnection(socket, m_handlers, m_limits, this);
        m_connections.insert(connection);
        m_reading.append(connection);
        connect(connection, &BridgeConnection::answered, this, [this, connection] { m_reading.removeOne(connection); });
        connect(connection, &BridgeConnection::finished, this, [this, connection] {
            m_connections.remove(connection);
            m_reading.removeOne(connection);
        });
    }
}
