#include "services/bridge/BridgeHttpServer.h"

#include <QHostAddress>

BridgeHttpServer::BridgeHttpServer(BridgeConnection::Handler handler, BridgeConnection::EarlyReply earlyReply,
                                   int idleTimeoutMs, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_earlyReply(std::move(earlyReply)), m_idleTimeoutMs(idleTimeoutMs)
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
    const auto open = m_connections;
    m_connections.clear();
    m_reading.clear();
    for (BridgeConnection *connection : open)
        connection->abort();
}

void BridgeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_reading.size() >= kMaxConnections) {
            // Over the bound: refuse at once rather than queue without limit.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new BridgeConnection(socket, m_handler, m_earlyReply, m_idleTimeoutMs, this);
        m_connections.insert(connection);
        m_reading.insert(connection);
        connect(connection, &BridgeConnection::answered, this, [this, connection] { m_reading.remove(connection); });
        connect(connection, &BridgeConnection::finished, this, [this, connection] {
            m_connections.remove(connection);
            m_reading.remove(connection);
        });
    }
}
