/*
 * Serves the one-time HTTP redirect of a browser sign-in on loopback ports and hands its query to
 * a waiting coroutine. listen binds IPv4 loopback first, which fixes the port, then tries IPv6
 * loopback on the same port; new connections on either server are adopted by accept and read by
 * serve. serve keeps each socket's partial request head in a dynamic property until the blank line
 * arrives, answers every complete or oversized head with a small page, and stores and signals the
 * first query whose state matches. m_delivered latches on that first match or on cancel, so
 * waitForCallback either returns the stored query at once or awaits the signal.
 */
#include "services/cloud/OAuthLoopbackListener.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Builds a complete HTTP/1.1 response; Content-Length is the body's byte count, and "Connection:
// close" matches the disconnect that follows every write.
QByteArray page(int status, const QByteArray &reason, const QByteArray &text)
{
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Drennvale</title></head>"
                            "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\"><p>" +
                            text + "</p></body></html>";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

OAuthLoopbackListener::OAuthLoopbackListener(QString expectedState, QObject *parent)
    : QObject(parent), m_expectedState(std::move(expectedState))
{
}

OAuthLoopbackListener::~OAuthLoopbackListener()
{
    close();
}

bool OAuthLoopbackListener::listen(quint16 port)
{
    // Closing first drops the servers of an earlier listen, so a second call rebinds instead of
    // adding more.
    close();
    auto *v4 = new QTcpServer(this);
    if (!v4->listen(QHostAddress::LocalHost, port)) {
        delete v4;
        return false;
    }
    m_port = v4->serverPort();
    m_servers.append(v4);
    // "localhost" may resolve to ::1 first; a host without IPv6 keeps the IPv4 listener alone.
    auto *v6 = new QTcpServer(this);
    if (v6->listen(QHostAddress::LocalHostIPv6, m_port))
        m_servers.append(v6);
    else
        delete v6;
    // Wired only after both attempts, so only kept servers are connected; the captured server
    // tells accept which queue to drain.
    for (QTcpServer *server : std::as_const(m_servers))
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    return true;
}

// deleteLater defers destruction to the event loop, so a server whose signal is being handled is
// not destroyed under it. m_port is kept, so port() and redirectUri() still report the last port.
void OAuthLoopbackListener::close()
{
    for (QTcpServer *server : std::as_const(m_servers)) {
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
}

bool OAuthLoopbackListener::isListening() const
{
    return !m_servers.isEmpty();
}

QList<QHostAddress> OAuthLoopbackListener::addresses() const
{
    QList<QHostAddress> bound;
    for (const QTcpServer *server : m_servers)
        bound.append(server->serverAddress());
    return bound;
}

// Uses the name localhost rather than an address, which is why both loopback families are bound.
QString OAuthLoopbackListener::redirectUri() const
{
    return QStringLiteral("http://localhost:%1").arg(m_port);
}

void OAuthLoopbackListener::accept(QTcpServer *server)
{
    // Drains every pending connection, as one newConnection signal can stand for several.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Parented to the listener so any socket still open is destroyed with it at the latest.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the connection's context, so this handler goes away when the socket is
        // deleted.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
    }
}

void OAuthLoopbackListener::serve(QTcpSocket *socket)
{
    // Only the request line matters; the head is bounded and a body is never read.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // The limit applies to everything gathered so far: a head of exactly 16384 bytes is still
    // read.
    if (head.size() > kMaxRequestBytes) {
        socket->write(page(431, "Request Header Fields Too Large", "Request too large."));
        socket->disconnectFromHost();
        return;
    }
    // Without the blank line the head is incomplete; it is stored and the next readyRead
    // continues.
    if (!head.contains("\r\n\r\n")) {
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("head", QByteArray());
    // "GET /?code=a&state=b HTTP/1.1" splits into three parts; a request for "/favicon.ico" fails
    // the path check and gets the 404.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // value(1) is empty when the line has no second part, so the URL is empty and fails the path
    // check.
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    if (requestLine.size() != 3 || requestLine.value(0) != "GET" || target.path() != QLatin1String("/")) {
        socket->write(page(404, "Not Found", "Not found."));
        socket->disconnectFromHost();
        return;
    }
    if (m_delivered) {
        // A second callback (a reload, a second tab) is answered and ignored.
        socket->write(page(200, "OK", "This sign-in has already been handled. You can close this window."));
        socket->disconnectFromHost();
        return;
    }
    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // An empty expected state rejects every request, so such a listener can never deliver.
    if (m_expectedState.isEmpty() || state != m_expectedState) {
        socket->write(page(400, "Bad Request", "This is not the sign-in Drennvale is waiting for."));
        socket->disconnectFromHost();
        return;
    }
    // Latched before the signal, so any later request, even one served while receivers run, gets
    // the already-handled page.
    m_delivered = true;
    socket->write(page(200, "OK", "Sign-in received. You can close this window and return to Drennvale."));
    socket->disconnectFromHost();
    // Kept as well as emitted, so a waitForCallback that starts after delivery still gets the
    // query.
    m_query = query;
    emit callbackReceived(*m_query);
}

QCoro::Task<std::optional<QUrlQuery>> OAuthLoopbackListener::waitForCallback(std::chrono::milliseconds limit)
{
    if (m_query) {
        // A copy: GCC 12 moves from a member named in co_return, which would empty it.
        std::optional<QUrlQuery> query = m_query;
        co_return query;
    }
    // qCoro with a limit yields an empty optional when the time passes before the signal.
    const auto received = co_await qCoro(this, &OAuthLoopbackListener::callbackReceived, limit);
    if (!received)
        co_return std::nullopt;
    co_return std::optional<QUrlQuery>(*received);
}

// Does nothing once a callback was delivered; otherwise it latches, closes the servers and emits
// an error answer as if the browser had sent it.
void OAuthLoopbackListener::cancel()
{
    if (m_delivered)
        return;
    m_delivered = true;
    close();
    m_query = QUrlQuery();
    m_query->addQueryItem(QStringLiteral("error"), QStringLiteral("cancelled"));
    // The expected state goes into the answer in percent-encoded form.
    m_query->addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(m_expectedState)));
    emit callbackReceived(*m_query);
}
