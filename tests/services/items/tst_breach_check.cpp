/*
 * Tests a service that reports how often a password appears in known breaches while sending only
 * the first five hex digits of its SHA-1 digest. Each test starts a LoopbackHttpServer whose
 * handler returns a scripted Response, points a BreachCheckService at the server's base address,
 * and runs the returned task to completion with TaskRunner::run. It then checks the count or the
 * BreachCheckError against the requests the server recorded. initTestCase runs before every test
 * and finds two passwords that share a prefix, which the per-instance caching test depends on.
 */
#include "core/crypto/Digest.h"
#include "services/items/BreachCheckService.h"

#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

class BreachCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyPasswordSendsNothing();
    void countsFromTheRangeReply();
    void replyLinesAreReadLeniently_data();
    void replyLinesAreReadLeniently();
    void onePrefixOneRequestPerInstance();
    void failedStatusIsAnErrorAndNotCached_data();
    void failedStatusIsAnErrorAndNotCached();
    void wholeRequestIsTimeLimited_data();
    void wholeRequestIsTimeLimited();
    void unreachableServerIsASocketError();

private:
    // Returns the digest as upper-case hex, the same form as the suffixes in the scripted replies,
    // so left(5) gives the prefix sent and mid(5) the 35-digit suffix to look for.
    static QString digestOf(const QString &password)
    {
        return QString::fromLatin1(Digest::sha1(password.toUtf8()).toHex().toUpper());
    }
    // Set by initTestCase to two different passwords whose digests agree in their first five
    // digits.
    QString m_sharedA;
    QString m_sharedB;
};

namespace {
// "password" has the SHA-1 5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8.
const QByteArray kPasswordSuffix = "1EC41E8670B0E3FBB137F773CF1EC821A1D";

// Only the body is set; status and every other field keep the Response defaults.
LoopbackHttpServer::Response ok(const QByteArray &body)
{
    LoopbackHttpServer::Response response;
    response.body = body;
    return response;
}
} // namespace

void BreachCheckTest::initTestCase()
{
    // Two passwords whose digests share the first five digits.
    QHash<QString, QString> byPrefix;
    // The loop has no bound and stops at the first repeated prefix. With 16^5 = 1048576 possible
    // prefixes, a repeat is expected after roughly a thousand candidates.
    for (int i = 0;; ++i) {
        const QString candidate = QStringLiteral("pw-%1").arg(i);
        const QString prefix = digestOf(candidate).left(5);
        // The earlier password stored under this prefix becomes A, and the current one becomes B.
        if (byPrefix.contains(prefix)) {
            m_sharedA = byPrefix.value(prefix);
            m_sharedB = candidate;
            break;
        }
        byPrefix.insert(prefix, candidate);
    }
}

void BreachCheckTest::emptyPasswordSendsNothing()
{
    // The handler would answer "x", but it must never be asked.
    LoopbackHttpServer server([](const auto &) { return ok("x"); });
    BreachCheckService service(QUrl(server.baseUrl()));
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(QString())), 0);
    QVERIFY(server.requests().isEmpty());
}

void BreachCheckTest::countsFromTheRangeReply()
{
    LoopbackHttpServer server([](const auto &) {
        return ok("0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n" + kPasswordSuffix +
                  ":9659365\r\n"
                  "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:0\r\n");
    });
    // A base address with a path of its own keeps it.
    BreachCheckService service(QUrl(server.baseUrl() + QStringLiteral("/pwned")));
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password"))), 9659365);
    QCOMPARE(server.requests().size(), 1);
    const auto &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/pwned/range/5BAA6"));
    // A padded reply holds extra lines with a count of 0. The "padding only" row relies on this
    // and expects such a line to give 0.
    QCOMPARE(request.headers.value("add-padding"), QByteArray("true"));
    QCOMPARE(request.headers.value("user-agent"), QByteArray("Drennvale-ZeroKnowledge-SecurityCheck"));
    // Only the prefix leaves the machine.
    QVERIFY(!request.path.contains(kPasswordSuffix.left(10)));
}

// Each row has a reply body and the count the service must return for "password". Lower case and
// blanks around the fields still match. A bare CR also ends a line. A line with two colons is
// skipped rather than read as 5. A count that is not a number, or an empty body, gives 0.
void BreachCheckTest::replyLinesAreReadLeniently_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("count");
    QTest::newRow("blanks and lower case") << QByteArray("  " + kPasswordSuffix.toLower() + " :  42 \n") << 42;
    QTest::newRow("CR line ends") << QByteArray("AAAA:1\r" + kPasswordSuffix + ":7\rBBBB:2") << 7;
    QTest::newRow("padding only") << QByteArray(kPasswordSuffix + ":0\n") << 0;
    QTest::newRow("extra colon skipped") << QByteArray(kPasswordSuffix + ":5:1\n") << 0;
    QTest::newRow("count not a number") << QByteArray(kPasswordSuffix + ":many\n") << 0;
    QTest::newRow("empty body") << QByteArray() << 0;
}

void BreachCheckTest::replyLinesAreReadLeniently()
{
    QFETCH(QByteArray, body);
    QFETCH(int, count);
    LoopbackHttpServer server([body](const auto &) { return ok(body); });
    BreachCheckService service(QUrl(server.baseUrl()));
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password"))), count);
    // The reply is cached even when the suffix is not in it.
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password"))), count);
    QCOMPARE(server.requests().size(), 1);
}

void BreachCheckTest::onePrefixOneRequestPerInstance()
{
    // The reply lists only B's suffix. A sends the same prefix, so it is answered from the same
    // cached reply, finds no match and gets 0.
    const QByteArray suffixB = digestOf(m_sharedB).mid(5).toLatin1();
    LoopbackHttpServer server([suffixB](const auto &) { return ok(suffixB + ":3\n"); });
    BreachCheckService service(QUrl(server.baseUrl()));
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(m_sharedA)), 0);
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(m_sharedB)), 3);
    QCOMPARE(server.requests().size(), 1);

    // A new instance starts with an empty cache, so the same prefix costs a second request.
    BreachCheckService fresh(QUrl(server.baseUrl()));
    QCOMPARE(TaskRunner::run(fresh.checkPasswordBreachCount(m_sharedB)), 3);
    QCOMPARE(server.requests().size(), 2);
}

void BreachCheckTest::failedStatusIsAnErrorAndNotCached_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("429") << 429;
    QTest::newRow("503") << 503;
    // 204 is listed with the error codes, so any status other than 200 must raise here, even a
    // success-class one.
    QTest::newRow("204") << 204;
}

void BreachCheckTest::failedStatusIsAnErrorAndNotCached()
{
    QFETCH(int, status);
    int calls = 0;
    // The first request gets the row's status and every later request gets 200, with the same body
    // each time. A count of 12 on the retry proves the failed reply was not kept.
    LoopbackHttpServer server([&calls, status](const auto &) {
        LoopbackHttpServer::Response response;
        response.status = ++calls == 1 ? status : 200;
        response.reason = response.status == 200 ? "OK" : "Nope";
        response.body = kPasswordSuffix + ":12\n";
        return response;
    });
    BreachCheckService service(QUrl(server.baseUrl()));
    try {
        TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password")));
        QFAIL("a failed check passed as clean");
    } catch (const BreachCheckError &error) {
        QVERIFY2(QByteArray(error.what()).startsWith("HttpException: "), error.what());
        // The message starts with the exception kind and must carry the status number.
        QVERIFY(QByteArray(error.what()).contains(QByteArray::number(status)));
    }
    // Nothing was cached: the next call asks again and gets the real count.
    QCOMPARE(TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password"))), 12);
    QCOMPARE(server.requests().size(), 2);
}

void BreachCheckTest::wholeRequestIsTimeLimited_data()
{
    QTest::addColumn<bool>("trickle");
    QTest::newRow("no answer") << false;
    // In the first row the server never answers. In the second it sends its 2000 bytes slowly, at
    // the pace set by trickleMs.
    QTest::newRow("body trickles in") << true; // bytes keep coming, so only a whole-request limit stops it
}

void BreachCheckTest::wholeRequestIsTimeLimited()
{
    QFETCH(bool, trickle);
    LoopbackHttpServer server([trickle](const auto &) {
        LoopbackHttpServer::Response response;
        response.hang = !trickle;
        response.trickleMs = trickle ? 20 : 0;
        response.body = QByteArray(2000, 'A');
        return response;
    });
    // The service's own limit is 300 ms. The 5000 ms bound checked below is far above that, yet
    // below the 10000 handed to TaskRunner::run, so only the service's limit can end the request
    // in time.
    BreachCheckService service(QUrl(server.baseUrl()), 300ms);
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password")), 10000);
        QFAIL("no time-out");
    } catch (const BreachCheckError &error) {
        QVERIFY2(QByteArray(error.what()).startsWith("TimeoutException: "), error.what());
    }
    QVERIFY(elapsed.elapsed() < 5000);
}

void BreachCheckTest::unreachableServerIsASocketError()
{
    // Listening on port 0 makes the system pick a free port. The probe closes at the end of the
    // block, which leaves that port with nobody listening, so the connection is refused.
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    BreachCheckService service(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    try {
        TaskRunner::run(service.checkPasswordBreachCount(QStringLiteral("password")));
        QFAIL("no error");
    } catch (const BreachCheckError &error) {
        QVERIFY2(QByteArray(error.what()).startsWith("SocketException: "), error.what());
    }
}

// A QCoreApplication is enough, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(BreachCheckTest)
#include "tst_breach_check.moc"
