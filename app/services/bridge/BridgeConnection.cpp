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
constexpr qint64 kReadStep = 64 * 1024;
// A client that never reads its reply is not kept for ever.
constexpr int kReplyMs = 30'000;
} // namespace

BridgeConnection::BridgeConnection(QTcpSocket *socket, Handlers handlers, Limits limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_handlers(std::move(handlers))
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadBufferBytes);
    const auto arm = [this](QTimer &timer, int ms) {
        timer.setSingleShot(true);
        timer.setInterval(ms);
        connect(&timer, &QTimer::timeout, this, &BridgeConnection::onTimeout);
    };
    arm(m_idleTimer, limits.idleMs);
    arm(m_headerTimer, limits.headerMs);
    arm(m_requestTimer, limits.requestMs);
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
    m_headerTimer.start();
    m_requestTimer.start();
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
        BridgeRequestParser::State state = m_parser.feed(m_socket->read(kReadStep));
        if (state == BridgeRequestParser::State::HeaderComplete) {
            if (!judgeHeader())
                return;
            state = m_parser.feed({});
        }
        switch (state) {
        case BridgeRequestParser::State::NeedMore:
        case BridgeRequestParser::State::HeaderComplete:
            break;
        case BridgeRequestParser::State::Complete:
            // A request without a body reaches its end in the same step as its header.
            if (judgeHeader())
                dispatch();
            return;
        case BridgeRequestParser::State::BodyTooLarge:
            // Also a declared length over the limit: its header is complete and judged first.
            if (judgeHeader())
                refuse(413, true);
            return;
        case BridgeRequestParser::State::HeaderTooLarge:
            refuse(431, true);
            return;
        case BridgeRequestParser::State::Malformed:
            refuse(400, true);
            return;
        }
    }
}

bool BridgeConnection::judgeHeader()
{
    if (m_judged)
        return m_passedGate;
    m_judged = true;
    m_headerTimer.stop();
    if (std::optional<BridgeHttpResponse> refusal = m_handlers.gate(m_parser.request())) {
        reply(*refusal, true);
        return false;
    }
    m_passedGate = true;
    emit passedGate();
    return true;
}

void BridgeConnection::onTimeout()
{
    if (m_answered)
        return;
    refuse(408, false);
}

void BridgeConnection::stopReading()
{
    // The request is whole, and one connection carries one. Its client may now end its sending
    // side and still wait for the answer, but the socket closes itself, write side too, once it
    // reads that end: so it reads no further. A read buffer held full stops its reading.
    m_socket->setReadBufferSize(1);
    if (m_socket->bytesAvailable() == 0)
        m_socket->ungetChar('\0');
}

void BridgeConnection::dispatch()
{
    m_answered = true;
    m_idleTimer.stop();
    m_requestTimer.stop();
    stopReading();
    emit answered();
    QPointer<BridgeConnection> self(this);
    auto run = [](QPointer<BridgeConnection> self, BridgeConnection::Handlers handlers,
                  BridgeHttpRequest request) -> QCoro::Task<void> {
        BridgeHttpResponse response = co_await handlers.handle(std::move(request));
        if (self)
            self->reply(response, false);
    };
    run(self, m_handlers, m_parser.request());
}

void BridgeConnection::refuse(int status, bool drainAfter)
{
    reply(m_handlers.refuse(m_parser.request(), status, m_passedGate), drainAfter);
}

void BridgeConnection::reply(const BridgeHttpResponse &response, bool drainAfter)
{
    if (!m_answered) {
        m_answered = true;
        emit answered();
    }
    m_idleTimer.stop();
    m_headerTimer.stop();
    m_requestTimer.stop();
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
    m_drainTimer.start(kReplyMs);
}

void BridgeConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_idleTimer.stop();
    m_headerTimer.stop();
    m_requestTimer.stop();
    m_drainTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit finished();
    deleteLater();
}
