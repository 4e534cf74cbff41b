#include "services/bridge/BridgeConnection.h"

#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// One bridge connection over a real loopback socket pair, the client being this test.
class BridgeConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void refusedBodyIsNotHeldInMemory();
};

void BridgeConnectionTest::refusedBodyIsNotHeldInMemory()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *accepted = server.nextPendingConnection();
    QVERIFY(accepted);

    // What the socket holds unread, seen each time data arrives and before the connection reads.
    qint64 mostHeld = 0;
    connect(accepted, &QTcpSocket::readyRead, this,
            [accepted, &mostHeld] { mostHeld = std::max(mostHeld, accepted->bytesAvailable()); });
    BridgeConnection::Handlers handlers;
    handlers.gate = [](const BridgeHttpRequest &) { return std::optional<BridgeHttpResponse>(); };
    handlers.handle = [](BridgeHttpRequest) -> QCoro::Task<BridgeHttpResponse> { co_return BridgeHttpResponse{500, {}, {}}; };
    handlers.refuse = [](const BridgeHttpRequest &, int status, bool) { return BridgeHttpResponse{status, {}, {}}; };
    QPointer<BridgeConnection> connection = new BridgeConnection(accepted, handlers, {});
    QSignalSpy finished(connection.data(), &BridgeConnection::finished);

    // A body over the limit, declared and then sent anyway, faster than the connection drains it.
    client.write("POST /vault HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10485761\r\n\r\n");
    const QByteArray chunk(1024 * 1024, 'x');
    for (int i = 0; i < 8; ++i)
        client.write(chunk);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10'000);
    QVERIFY2(mostHeld <= 256 * 1024, qPrintable(QStringLiteral("held %1 bytes").arg(mostHeld)));
}

QTEST_GUILESS_MAIN(BridgeConnectionTest)
#include "tst_bridge_connection.moc"
