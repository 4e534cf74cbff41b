#include "services/bridge/BridgeConnection.h"

#include <sys/socket.h>

namespace {
// After a refusal the client may still be sending its body: read and drop a little of it so
// that it sees our reply instead of a reset, but never for long.
constexpr int kDrainMs = 500;
constexpr qint64 kDrainBytes = 4 * 1024 * 1024;
// What the socket may hold unread. Without a bound it takes in everything the peer sends,
// so a flood of large bodies would sit in memory however little of it we read.
constexpr qint64 kReadBufferBytes = 256 * 1024;
} // namespace

BridgeConnection::BridgeConnection(QTcpSocket *socket, Handler handler, EarlyReply earlyReply, int idleTimeoutMs,
                                   QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(std::move(handler)), m_earlyReply(std::move(earlyReply))
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadBufferBytes);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &BridgeConnection::onIdleTimeout);
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(kDrainMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &BridgeConnection::finish);
    connect(socket, &QTcpSocket::readyRead, this, &BridgeConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &BridgeConnection::finish);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && m_answered)
            return; // the normal end after our reply
        finish();
    });
    m_idleTimer.start();
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &BridgeConnection::onReadyRead, Qt::QueuedConnection);
}

BridgeConnection::~BridgeConnection() = default;

void BridgeConnection::abort()
{
    if (m_socket)
        m_socket->abort();
    finish();
}

void BridgeConnection::onReadyRead()
{
    if (!m_socket)
        return;
    if (m_answered) {
        // Draining after a refusal.
        m_drained += m_socket->skip(m_socket->bytesAvailable());
        if (m_drained > kDrainBytes)
            finish();
        return;
    }
    m_idleTimer.start();
    while (m_socket && m_socket->bytesAvailable() > 0 && !m_answered) {
        const QByteArray chunk = m_socket->read(64 * 1024);
        switch (m_parser.feed(chunk)) {
        case BridgeRequestParser::State::NeedMore:
            break;
        case BridgeRequestParser::State::Complete:
            dispatch();
            return;
        case BridgeRequestParser::State::BodyTooLarge:
            reply(m_earlyReply(m_parser.request(), 413), true);
            return;
        case BridgeRequestParser::State::HeaderTooLarge:
            reply(m_earlyReply(m_parser.request(), 431), true);
            return;
        case BridgeRequestParser::State::Malformed:
            reply(m_earlyReply(m_parser.request(), 400), true);
            return;
        }
    }
}

void BridgeConnection::onIdleTimeout()
{
    if (m_answered)
        return;
    reply(m_earlyReply(m_parser.request(), 408), false);
}

void BridgeConnection::dispatch()
{
    m_answered = true;
    m_idleTimer.stop();
    emit answered();
    QPointer<BridgeConnection> self(this);
    auto run = [](QPointer<BridgeConnection> self, Handler handler, BridgeHttpRequest request) -> QCoro::Task<void> {
        BridgeHttpResponse response = co_await handler(std::move(request));
        if (self)
            self->reply(response, false);
    };
    run(self, m_handler, m_parser.request());
}

void BridgeConnection::reply(const BridgeHttpResponse &response, bool drainAfter)
{
    if (!m_answered) {
        m_answered = true;
        emit answered();
    }
    m_idleTimer.stop();
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    m_socket->write(response.serialize());
    if (drainAfter) {
        m_socket->flush();
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_drainTimer.start();
        return;
    }
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    });
    if (m_socket->bytesToWrite() == 0)
        m_socket->disconnectFromHost();
    // A client that never reads its reply is not kept for ever.
    m_drainTimer.start(30'000);
}

void BridgeConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_idleTimer.stop();
    m_drainTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit finished();
    deleteLater();
}
