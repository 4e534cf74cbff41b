/*
 * Lets the first process own a local socket and lets later processes hand it one URL line.
 * forwardToRunningInstance connects, writes the URL truncated and ended by a newline, and waits
 * for an "ok" answer. On the first process, listen and acceptConnection keep only peers that run
 * as the same user, and readMessage reads one line, answers, disconnects and emits
 * activationRequested. urlArgument filters both the command line and each received line, so only a
 * drennvale-scheme URL of bounded size is passed on.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket folder is private already; the peer check keeps another user's process out even
// where the folder is shared.
bool peerIsSameUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // A socket without a descriptor, or a failed credential query, counts as a foreign peer.
    const auto fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    // QStandardPaths gives $XDG_RUNTIME_DIR, or makes a private folder when it is not set.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("drennvale.socket"));
}

QString SingleInstance::urlArgument(const QStringList &arguments)
{
    // Index 0 is the program name; the first matching argument wins.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // At most 3 UTF-8 bytes are needed per UTF-16 unit, so an argument of up to 2048 units
        // takes at most 6144 bytes and is never cut by the truncation in forwardToRunningInstance.
        if (argument.size() > kMaxMessageBytes / 4)
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("drennvale"))
            return argument;
    }
    return {};
}

bool SingleInstance::forwardToRunningInstance(const QString &url, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message = url.toUtf8();
    // Truncating to one byte under the limit leaves room for the newline, so the whole message
    // stays within kMaxMessageBytes, the size readMessage accepts.
    message.truncate(kMaxMessageBytes - 1);
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has taken the message.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // A socket file left by a crashed run: nobody answered on it, so it may go.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Every accepted socket, refused or not, deletes itself once it disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // Data may have arrived before the readyRead connection existed, so it is read at once.
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        // With no newline yet, a buffer that has reached the limit is dropped instead of being
        // allowed to grow.
        if (socket->bytesAvailable() >= kMaxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    // urlArgument starts at index 1, so the received line goes second and is checked by the same
    // rules; a refused line gives an empty URL, which still brings the window forward.
    const QString url = SingleInstance::urlArgument({QString(), QString::fromUtf8(line)});
    emit activationRequested(url);
}
