#include "services/bridge/BridgeConnection.h"

#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoroTimer>

#include <sys/socket.h>

// One bridge connection over a real loopback socket pair, the client being this test.
class BridgeConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void refusedBodyIsNotHeldInMemory();
    void answersAsSoonAsItCan_data();
    void answersAsSoonAsItCan();
};

void BridgeConnectionTest::answersAsSoonAsItCan_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<QByteArray>("statusLine");
    const QByteArray status = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // A client may end its sending side once the request is out; it still waits for the answer.
    QTest::newRow("routed, client half-closed") << status << true << QByteArray("HTTP/1.1 200");
    QTest::newRow("routed") << status << false << QByteArray("HTTP/1.1 200");
    // Neither waits for a timer.
    QTest::newRow("bare LF line ends") << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1\nAccept: */*\n\n")
                                       << false << QByteArray("HTTP/1.1 400");
    QTest::newRow("chunked HTTP/1.0")
        << QByteArray("POST /vault HTTP/1.0\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << false
        << QByteArray("HTTP/1.1 400");
}

void BridgeConnectionTest::answersAsSoonAsItCan()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, halfClose);
    QFETCH(QByteArray, statusLine);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *accepted = server.nextPendingConnection();
    QVERIFY(accepted);
    QVERIFY(client.waitForConnected(5000));

    BridgeConnection::Handlers handlers;
    handlers.gate = [](const BridgeHttpRequest &) { return std::optional<BridgeHttpResponse>(); };
    // The route takes a moment, as a vault route does: the client's end of sending arrives meanwhile.
    handlers.handle = [](BridgeHttpRequest) -> QCoro::Task<BridgeHttpResponse> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        co_return BridgeHttpResponse{200, {}, "{}"};
    };
    handlers.refuse = [](const BridgeHttpRequest &, int status, bool) { return BridgeHttpResponse{status, {}, {}}; };
    // Timers far beyond the test's wait, so that only an answer of its own can arrive.
    BridgeConnection::Limits limits{60'000, 60'000, 60'000};
    QPointer<BridgeConnection> connection = new BridgeConnection(accepted, handlers, limits);

    client.write(request);
    QVERIFY(client.waitForBytesWritten(5000));
    if (halfClose)
        QCOMPARE(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += client.readAll()).contains("\r\n"), 10'000);
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
}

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
    handlers.handle = [](BridgeHttpRequest) -> QCoro::Task<BridgeHttpResponse> {
        co_return BridgeHttpResponse{500, {}, {}};
    };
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
