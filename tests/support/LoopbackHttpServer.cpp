/*
 * Serves HTTP/1.1 on a loopback port the system picks and shapes each answer as the handler's
 * Response asks. onConnection gives each socket a shared buffer, fed into serve either on
 * readyRead or, with a rate set, one slice per timer tick. serve waits for a whole header and
 * body, records the request, and then answers at once, in chunks, paced, cut short, trickled, or
 * not at all.
 */
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

// How often a slow link moves its next slice.
constexpr int kPaceMs = 20;

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent, const QHostAddress &address)
    : QObject(parent), m_handler(std::move(handler))
{
    if (!address.isLoopback())
        qFatal("LoopbackHttpServer: only loopback addresses are served");
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
    if (!m_server.listen(address, 0) && !m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("LoopbackHttpServer: cannot listen on 127.0.0.1");
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(port());
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_rate <= 0) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, buffer.get());
            });
            continue;
        }
        // A small read buffer makes the system hold the rest back, and so the sender.
        socket->setReadBufferSize(slice());
        // The reader timer is parented to the socket, so it goes when the socket is deleted on
        // disconnect.
        auto *reader = new QTimer(socket);
        connect(reader, &QTimer::timeout, this, [this, socket, buffer] {
            if (socket->bytesAvailable() <= 0)
                return;
            buffer->append(socket->read(slice()));
            serve(socket, buffer.get());
        });
        reader->start(kPaceMs);
    }
}

qint64 LoopbackHttpServer::slice() const
{
    // Bytes per tick at the set rate, at least one: 1000 bytes a second gives 20 per 20 ms tick,
    // and 10 a second gives 1.
    return std::max<qint64>(1, m_rate * kPaceMs / 1000);
}

void LoopbackHttpServer::writePaced(QTcpSocket *socket, QByteArray bytes, bool drop)
{
    auto *writer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(writer, &QTimer::timeout, socket, [this, socket, writer, sent, bytes, drop] {
        // The close comes on the tick after the last slice was queued; with drop, flush pushes out
        // what it can before abort discards the rest.
        if (*sent >= bytes.size()) {
            writer->stop();
            if (drop) {
                socket->flush();
                socket->abort();
            } else {
                socket->disconnectFromHost();
            }
            return;
        }
        // The system's buffer is not filled ahead of the pace.
        if (socket->bytesToWrite() > slice())
            return;
        const QByteArray part = bytes.mid(*sent, slice());
        socket->write(part);
        *sent += part.size();
    });
    writer->start(kPaceMs);
}

void LoopbackHttpServer::serve(QTcpSocket *socket, QByteArray *buffer)
{
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing or unreadable Content-Length counts as 0, so the request is served once its header
    // is complete.
    const int length = request.headers.value("content-length").toInt();
    if (buffer->size() < headerEnd + 4 + length)
        return;
    request.body = buffer->mid(headerEnd + 4, length);
    buffer->remove(0, headerEnd + 4 + length);
    // The request is recorded before the handler runs, so hung and reset answers still show in
    // requests().
    m_requests.append(request);

    const Response response = m_handler(request);
    if (response.hang)
        return;
    if (response.reset) {
        socket->abort();
        return;
    }
    QByteArray extra;
    bool typed = false;
    for (const auto &[name, value] : response.headers) {
        extra += name + ": " + value + "\r\n";
        typed = typed || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!typed)
        extra += "Content-Type: text/plain\r\n";
    if (response.chunked) {
        QByteArray chunks;
        // Splits the body into 64 KiB chunks with hex sizes: a 70000-byte body becomes a 10000
        // chunk and a 1170 chunk, then the zero terminator. This path ignores rate, cutAfter and
        // trickleMs.
        for (qsizetype at = 0; at < response.body.size(); at += 64 * 1024) {
            const QByteArray chunk = response.body.mid(at, 64 * 1024);
            chunks += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        socket->write("HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n" + extra +
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunks + "0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n" + extra +
                            "Content-Length: " + QByteArray::number(response.body.size()) +
                            "\r\nConnection: close\r\n\r\n";
    // After chunked, the order is: the rate (unless trickling), then cutAfter, then trickle. So
    // cutAfter overrides trickleMs, and trickleMs overrides the rate.
    if (m_rate > 0 && response.trickleMs <= 0) {
        writePaced(socket, head + (response.cutAfter >= 0 ? response.body.left(response.cutAfter) : response.body),
                   response.cutAfter >= 0);
        return;
    }
    if (response.cutAfter >= 0) {
        // Content-Length still states the whole body, so the client sees a short body before the
        // connection drops.
        socket->write(head + response.body.left(response.cutAfter));
        socket->flush();
        socket->abort();
        return;
    }
    if (response.trickleMs <= 0) {
        socket->write(head + response.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    // The socket as context stops the ticks once it is gone; the close comes one tick after the
    // last byte.
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response.body] {
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(*sent, 1));
        ++*sent;
    });
    timer->start(response.trickleMs);
}
