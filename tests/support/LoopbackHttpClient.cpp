/*
 * Talks HTTP/1.1 to a local test server over a raw socket. buildRequest assembles the bytes, and
 * sendRaw sends them, waits until the server closes, then splits the answer into status,
 * lower-cased headers and body. The body is whatever followed the blank line, with no chunk
 * decoding and no Content-Length check. Header lookups lower the asked name, so they ignore case.
 */
#include "support/LoopbackHttpClient.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

QByteArray LoopbackHttpReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name.toLower())
            return value;
    }
    return {};
}

bool LoopbackHttpReply::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first == name.toLower())
            return true;
    }
    return false;
}

namespace LoopbackHttpClient {

QByteArray buildRequest(const QByteArray &method, const QByteArray &path, quint16 port,
                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray *body)
{
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    // A non-null body pointer always adds Content-Length, so an empty body sends "Content-Length:
    // 0" while a null pointer sends none.
    if (body)
        out += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    out += "\r\n";
    if (body)
        out += *body;
    return out;
}

LoopbackHttpReply sendRaw(quint16 port, const QByteArray &request, int timeoutMs)
{
    LoopbackHttpReply reply;
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits for either outcome of the connect; a refused or timed-out connect returns a reply with
    // received false.
    if (!QTest::qWaitFor(
            [&] {
                return socket.state() == QAbstractSocket::ConnectedState ||
                       socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs) ||
        socket.state() != QAbstractSocket::ConnectedState)
        return reply;
    socket.write(request);
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    // Picks up bytes that came after the last readyRead; if the wait timed out, whatever arrived
    // so far is still parsed.
    received += socket.readAll();

    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = received.left(end).split('\n');
    // Lines are split on the newline alone and trimmed, which drops the carriage return; "HTTP/1.1
    // 404 Not Found" gives status 404.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
    }
    reply.body = received.mid(end + 4);
    reply.received = true;
    return reply;
}

} // namespace LoopbackHttpClient
