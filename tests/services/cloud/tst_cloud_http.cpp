/*
 * Tests CloudHttp in two ways: its static helpers (form encoding, the bearer rule, Retry-After and
 * redirect reading) on hand-built responses, and its sending against a LoopbackHttpServer whose
 * handler decides for each request the status, headers and whether the answer is dropped,
 * trickled, held back or chunked. Each slot reads its cases from the matching _data table through
 * QFETCH. shortTuning shrinks the backoff so retried requests finish in milliseconds. Counting
 * server.requests() after a call shows what actually reached the server, which is how a request
 * not being sent again, or being sent once, is proven.
 */
#include "services/cloud/CloudHttp.h"
#include "services/cloud/TransferProgress.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <QSet>
#include <QTest>
#include <QUrlQuery>

// The rules every cloud request rests on: form bodies that carry any character of a code or
// token unchanged, a bearer token that never travels in the clear off this machine, and a
// dropped connection that is reported, never quietly sent again.
class CloudHttpTest : public QObject {
    Q_OBJECT

private slots:
    void formBodyEncodesEachField_data();
    void formBodyEncodesEachField();
    void bearerOnlyOverHttpsOrLoopback_data();
    void bearerOnlyOverHttpsOrLoopback();
    void droppedConnectionIsReportedAndNotResent_data();
    void droppedConnectionIsReportedAndNotResent();
    void retryAfterIsReadForThrottledAnswersOnly_data();
    void retryAfterIsReadForThrottledAnswersOnly();
    void busyAnswersAreSentAgainWithBackoff_data();
    void busyAnswersAreSentAgainWithBackoff();
    void backoffGrowsWithJitterWithinItsBounds();
    void transfersTimeOutOnSilenceNotOnLength_data();
    void transfersTimeOutOnSilenceNotOnLength();
    void redirectTargetIsResolved_data();
    void redirectTargetIsResolved();
    void answersOverTheirLimitAreCutOff_data();
    void answersOverTheirLimitAreCutOff();

private:
    // Waits of a few milliseconds.
    static CloudHttpTuning shortTuning()
    {
        // Only the backoff is shortened: 1 ms base, 4 ms most; every other field keeps its
        // default.
        CloudHttpTuning tuning;
        tuning.backoffBase = std::chrono::milliseconds(1);
        tuning.backoffMax = std::chrono::milliseconds(4);
        return tuning;
    }
};

void CloudHttpTest::formBodyEncodesEachField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    // Unreserved characters pass unchanged.
    QTest::newRow("plain") << QStringLiteral("abc-._~123") << QByteArray("abc-._~123");
    // Encoding "+" as %2B keeps a decoder that reads "+" as a blank from changing the code; "/" is
    // encoded too.
    QTest::newRow("plus stays a plus") << QStringLiteral("4/a+b") << QByteArray("4%2Fa%2Bb");
    QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c") << QByteArray("a%26b%3Dc");
    // A blank becomes %20, never "+".
    QTest::newRow("blank") << QStringLiteral("a b") << QByteArray("a%20b");
    QTest::newRow("percent") << QStringLiteral("100%") << QByteArray("100%25");
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("é✓") << QByteArray("%C3%A9%E2%9C%93");
    QTest::newRow("scheme address") << QStringLiteral("drennvale://onedrive-auth")
                                    << QByteArray("drennvale%3A%2F%2Fonedrive-auth");
    // An empty value leaves nothing after its "=".
    QTest::newRow("empty") << QString() << QByteArray();
}

void CloudHttpTest::formBodyEncodesEachField()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);

    // The third field's key holds "&", showing keys are encoded as well as values and that fields
    // keep their order.
    const QByteArray body = CloudHttp::formBody({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                 {QStringLiteral("refresh_token"), value},
                                                 {QStringLiteral("x&y"), QStringLiteral("z")}});
    QCOMPARE(body, "grant_type=refresh_token&refresh_token=" + encoded + "&x%26y=z");

    // A server decoding strictly ("+" is not a blank) gets back exactly three fields.
    const QList<QByteArray> pairs = body.split('&');
    QCOMPARE(pairs.size(), 3);
    const QByteArray second = pairs.at(1);
    // fromPercentEncoding leaves "+" alone, so decoding the second value gives back exactly what
    // was sent.
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(second.mid(second.indexOf('=') + 1))), value);
}

void CloudHttpTest::bearerOnlyOverHttpsOrLoopback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    // HTTPS is accepted for any host and in any letter case; plain HTTP only to a literal loopback
    // address, 127.x or ::1.
    QTest::newRow("https") << QStringLiteral("https://graph.microsoft.com/v1.0/me") << true;
    QTest::newRow("https on an address") << QStringLiteral("https://10.0.0.1/x") << true;
    QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8080/x") << true;
    QTest::newRow("http to 127.0.0.2") << QStringLiteral("http://127.0.0.2:8080/x") << true;
    QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:8080/x") << true;
    QTest::newRow("http to a host name") << QStringLiteral("http://graph.microsoft.com/v1.0/me") << false;
    // Host names are refused over HTTP, localhost and a name that merely begins with 127 included;
    // other schemes and a missing scheme are refused.
    QTest::newRow("http to localhost by name") << QStringLiteral("http://localhost:8080/x") << false;
    QTest::newRow("http to a lan address") << QStringLiteral("http://192.168.1.10/x") << false;
    QTest::newRow("http to a name starting 127") << QStringLiteral("http://127.0.0.1.example.com/x") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x") << false;
    QTest::newRow("upper-case HTTPS") << QStringLiteral("HTTPS://graph.microsoft.com/") << true;
    QTest::newRow("no scheme") << QStringLiteral("//graph.microsoft.com/") << false;
}

void CloudHttpTest::bearerOnlyOverHttpsOrLoopback()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);

    const QUrl target(url);
    QCOMPARE(CloudHttp::maySendBearerTo(target), allowed);
    // Where allowed, the token goes into the header unchanged, "+" included; where not, building
    // the header throws CloudRequestError.
    if (allowed) {
        const auto header = CloudHttp::bearerHeader(target, QStringLiteral("tok+en"));
        QCOMPARE(header.first, QByteArray("Authorization"));
        QCOMPARE(header.second, QByteArray("Bearer tok+en"));
    } else {
        QVERIFY_THROWS_EXCEPTION(CloudRequestError, CloudHttp::bearerHeader(target, QStringLiteral("tok+en")));
    }
}

void CloudHttpTest::droppedConnectionIsReportedAndNotResent_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("GET without a body") << QByteArray("GET") << QByteArray();
    QTest::newRow("PUT of an upload") << QByteArray("PUT") << QByteArray("envelope ✓");
    QTest::newRow("POST of a form") << QByteArray("POST") << QByteArray("code=4%2Fa%2Bb");
}

void CloudHttpTest::droppedConnectionIsReportedAndNotResent()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    // drops-- > 0 is true on the first request (1, then 0) and false afterwards, so only the first
    // connection is reset.
    int drops = 1;
    LoopbackHttpServer server([&drops](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Response response;
        response.reset = drops-- > 0;
        response.body = "got " + request.body;
        return response;
    });
    CloudHttp http(std::chrono::milliseconds(5000));
    const QUrl url(server.baseUrl() + QStringLiteral("/file"));
    // The dropped request must surface as a CloudNetworkError with a SocketException prefix.
    try {
        (void)TaskRunner::run(http.send(method, url, {}, body));
        QFAIL("a dropped connection must be reported");
    } catch (const CloudNetworkError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("SocketException: ")), error.what());
    }
    // One request only: the dropped one was not sent again, whatever its method or body.
    QCOMPARE(server.requests().size(), 1);
    // The next request is sent whole and answered.
    const CloudHttpResponse answer = TaskRunner::run(http.send(method, url, {}, body));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, "got " + body);
    QCOMPARE(server.requests().size(), 2);
}

void CloudHttpTest::retryAfterIsReadForThrottledAnswersOnly_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header");
    // Expected wait in milliseconds, or -1 when no wait is read.
    QTest::addColumn<int>("waitMs"); // -1: none

    // Only 429 and 503 are read; seconds are turned into milliseconds with surrounding blanks
    // ignored, and 301 seconds or more is cut to the 300000 ms of kRetryAfterCap.
    QTest::newRow("429, seconds") << 429 << QByteArray("5") << 5000;
    QTest::newRow("503, seconds") << 503 << QByteArray(" 2 ") << 2000;
    QTest::newRow("zero") << 429 << QByteArray("0") << 0;
    QTest::newRow("minutes, as given") << 429 << QByteArray("120") << 120000;
    QTest::newRow("beyond the cap") << 429 << QByteArray("301") << 300000;
    QTest::newRow("a huge number") << 503 << QByteArray("99999999999999999") << 300000;
    // An HTTP date counts from now: one in the past gives 0, one far ahead the cap.
    QTest::newRow("a date in the past") << 503 << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 0;
    QTest::newRow("a date far ahead") << 429 << QByteArray("Fri, 01 Jan 2100 00:00:00 GMT") << 300000;
    // A negative number, text that is neither a number nor a date, or no header gives no wait.
    QTest::newRow("negative") << 429 << QByteArray("-3") << -1;
    QTest::newRow("not a number or date") << 429 << QByteArray("soon") << -1;
    QTest::newRow("no header") << 429 << QByteArray() << -1;
    QTest::newRow("500 is not throttling") << 500 << QByteArray("5") << -1;
    QTest::newRow("200") << 200 << QByteArray("5") << -1;
}

void CloudHttpTest::retryAfterIsReadForThrottledAnswersOnly()
{
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(int, waitMs);
    CloudHttpResponse response;
    response.status = status;
    // A null header means the response has no Retry-After at all.
    if (!header.isNull())
        response.headers.append({"retry-after", header});
    const auto wait = CloudHttp::retryAfter(response, CloudHttp::kRetryAfterCap);
    // Maps a missing wait to -1 so both cases compare as one int.
    QCOMPARE(wait ? int(wait->count()) : -1, waitMs);
}

void CloudHttpTest::busyAnswersAreSentAgainWithBackoff_data()
{
    // Per row: the server's answers in turn, the Retry-After sent with 429 or 503, the status
    // finally returned and the number of requests that reached the server.
    QTest::addColumn<QList<int>>("statuses"); // the server's answers in turn
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::newRow("429, then 200") << QList<int>{429, 200} << QByteArray("1") << 200 << 2;
    QTest::newRow("503, then 201") << QList<int>{503, 201} << QByteArray("1") << 201 << 2;
    QTest::newRow("429 twice, then 200") << QList<int>{429, 429, 200} << QByteArray("1") << 200 << 3;
    QTest::newRow("503 without Retry-After: backoff") << QList<int>{503, 200} << QByteArray() << 200 << 2;
    QTest::newRow("500, 502, 504, then 200") << QList<int>{500, 502, 504, 200} << QByteArray() << 200 << 4;
    // Six answers but five requests: sending stops after the fifth try and the last answer, 500,
    // is returned instead of thrown.
    QTest::newRow("busy on every try: the last answer")
        << QList<int>{500, 500, 500, 500, 500, 200} << QByteArray() << 500 << 5;
    // A 404 or a plain 403 is returned at once, never sent again.
    QTest::newRow("404 is an answer") << QList<int>{404, 200} << QByteArray() << 404 << 1;
    QTest::newRow("a plain 403 is an answer") << QList<int>{403, 200} << QByteArray() << 403 << 1;
}

void CloudHttpTest::busyAnswersAreSentAgainWithBackoff()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, status);
    QFETCH(int, requests);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Response response;
        // Once the list is used up the server answers 200.
        response.status = statuses.isEmpty() ? 200 : statuses.takeFirst();
        response.body = request.body;
        // Retry-After goes only on 429 and 503, so the other busy statuses wait by backoff.
        if (!retryAfter.isEmpty() && (response.status == 429 || response.status == 503))
            response.headers.append({"Retry-After", retryAfter});
        return response;
    });
    // The cap and the backoff keep the waits short here.
    CloudHttp http(std::chrono::milliseconds(5000), std::chrono::milliseconds(20), shortTuning());
    TransferProgress progress;
    int waits = 0;
    connect(&progress, &TransferProgress::changed, this,
            [&] { waits += progress.phase() == TransferProgress::Phase::waiting; });
    CloudRetryOptions options;
    options.progress = &progress;
    const CloudHttpResponse answer = TaskRunner::run(http.sendRetrying(
        "PUT", QUrl(server.baseUrl() + QStringLiteral("/file")), {}, "body", CloudHttp::kAnswerLimit, options));
    QCOMPARE(answer.status, status);
    QCOMPARE(server.requests().size(), requests);
    // Each resend carries the whole body again.
    for (const auto &request : server.requests())
        QCOMPARE(request.body, QByteArray("body"));
    // Every wait is shown.
    QCOMPARE(waits, requests - 1);
}

void CloudHttpTest::backoffGrowsWithJitterWithinItsBounds()
{
    // With base 100 and most 400, the bounds below double from 100 and stop at 400, each with up
    // to 100 ms more of random part.
    CloudHttpTuning tuning;
    tuning.attempts = 8;
    tuning.backoffBase = std::chrono::milliseconds(100);
    tuning.backoffMax = std::chrono::milliseconds(400);
    tuning.waitBudget = std::chrono::milliseconds(2000);
    const CloudHttp http(std::chrono::milliseconds(5000), std::chrono::milliseconds(300000), tuning);
    CloudHttpResponse busy;
    busy.status = 503;
    const QList<std::pair<int, int>> bounds = {{100, 200}, {200, 300}, {400, 500}, {400, 500}, {400, 500}};
    QSet<qint64> seen;
    // Twenty rounds of five attempts give 100 waits, all of which must fall inside their attempt's
    // bounds.
    for (int round = 0; round < 20; ++round) {
        for (int attempt = 1; attempt <= bounds.size(); ++attempt) {
            const auto wait = http.busyWait(busy, attempt, std::chrono::milliseconds(0));
            QVERIFY(wait);
            QVERIFY2(wait->count() >= bounds.at(attempt - 1).first && wait->count() <= bounds.at(attempt - 1).second,
                     qPrintable(QString::number(wait->count())));
            seen.insert(wait->count());
        }
    }
    // The random part differs between clients (and tries).
    QVERIFY(seen.size() > 5);
    // No try left, or no room left in the budget: no wait.
    QVERIFY(!http.busyWait(busy, 8, std::chrono::milliseconds(0)));
    QVERIFY(!http.busyWait(busy, 3, std::chrono::milliseconds(1700)));
    // A wait asked for in minutes fits a budget of minutes only.
    busy.headers.append({QByteArray("Retry-After"), QByteArray("120")});
    // 120 seconds is below the 300000 ms cap but far over the 2000 ms budget, so no wait.
    QVERIFY(!http.busyWait(busy, 1, std::chrono::milliseconds(0)));
    CloudHttpResponse answer;
    answer.status = 200;
    // A successful answer never waits.
    QVERIFY(!http.busyWait(answer, 1, std::chrono::milliseconds(0)));
}

void CloudHttpTest::transfersTimeOutOnSilenceNotOnLength_data()
{
    // Milliseconds between body bytes; 0 holds the answer back entirely.
    QTest::addColumn<int>("trickleMs"); // one body byte each; 0: the answer never comes
    QTest::addColumn<bool>("moving");
    QTest::newRow("a body that keeps moving past the whole-exchange limit") << 8 << true;
    QTest::newRow("an answer that never comes") << 0 << false;
}

void CloudHttpTest::transfersTimeOutOnSilenceNotOnLength()
{
    QFETCH(int, trickleMs);
    QFETCH(bool, moving);
    // Sixty bytes at 8 ms each take about 480 ms.
    const QByteArray body(60, 'x');
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.body = body;
        response.trickleMs = trickleMs;
        response.hang = trickleMs == 0;
        return response;
    });
    CloudHttpTuning tuning = shortTuning();
    // Gaps of 8 ms never reach the 150 ms silence limit; an answer that never comes does.
    tuning.silenceLimit = std::chrono::milliseconds(150);
    // The whole exchange takes about 500 ms: over the small requests' limit of 200 ms.
    CloudHttp http(std::chrono::milliseconds(200), std::chrono::milliseconds(20), tuning);
    const QUrl url(server.baseUrl() + QStringLiteral("/envelope"));
    QList<qint64> received;
    // Records download counts only; upload calls are ignored.
    const CloudHttp::Progress progress = [&received](qint64 done, qint64, bool upload) {
        if (!upload)
            received.append(done);
    };
    try {
        const CloudHttpResponse answer =
            TaskRunner::run(http.transfer("GET", url, {}, {}, CloudHttp::kAnswerLimit, progress));
        QVERIFY(moving);
        QCOMPARE(answer.body, body);
        // More than three updates, ending at the full 60 bytes.
        QVERIFY(received.size() > 3);
        QCOMPARE(received.constLast(), qint64(body.size()));
    } catch (const CloudNetworkError &error) {
        QVERIFY2(!moving, error.what());
        // A transfer with no answer ends on the silence limit with a TimeoutException.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("TimeoutException: ")), error.what());
    }
    // A small request keeps its limit on the whole exchange.
    try {
        (void)TaskRunner::run(http.send("GET", url));
        QFAIL("a small request outlasted its limit");
    } catch (const CloudNetworkError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("TimeoutException: ")), error.what());
    }
}

void CloudHttpTest::redirectTargetIsResolved_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    // The expected address, fully encoded, or empty when no redirect is found.
    QTest::addColumn<QString>("target"); // empty: none

    // An absolute Location is kept as sent, its %2B included.
    QTest::newRow("302 to an absolute address") << 302 << QByteArray("https://files.example.com/y4m/a%2Bb")
                                                << QStringLiteral("https://files.example.com/y4m/a%2Bb");
    // A relative Location is resolved against the request's address.
    QTest::newRow("307 to a relative address")
        << 307 << QByteArray("/other?x=1") << QStringLiteral("https://graph.example.com/other?x=1");
    // A 3xx without Location, a 200, or a 304 yields no target.
    QTest::newRow("302 without Location") << 302 << QByteArray() << QString();
    QTest::newRow("200 with Location") << 200 << QByteArray("https://files.example.com/") << QString();
    QTest::newRow("304 is not a redirect") << 304 << QByteArray("https://files.example.com/") << QString();
}

void CloudHttpTest::redirectTargetIsResolved()
{
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QString, target);
    CloudHttpResponse response;
    response.status = status;
    if (!location.isEmpty())
        response.headers.append({"Location", location});
    const auto resolved =
        CloudHttp::redirectTarget(response, QUrl(QStringLiteral("https://graph.example.com/v1.0/me/content")));
    QCOMPARE(resolved ? resolved->toString(QUrl::FullyEncoded) : QString(), target);
}

void CloudHttpTest::answersOverTheirLimitAreCutOff_data()
{
    QTest::addColumn<int>("size");
    // With chunked the answer declares no length, so only the bytes arriving show it is too large.
    QTest::addColumn<bool>("chunked"); // no declared length: only what arrives tells
    QTest::addColumn<bool>("read");
    QTest::newRow("empty") << 0 << false << true;
    // The limit is inclusive: 200000 bytes are read, 200001 are refused.
    QTest::newRow("at the limit") << 200000 << false << true;
    QTest::newRow("declared over the limit") << 200001 << false << false;
    QTest::newRow("chunked, at the limit") << 200000 << true << true;
    QTest::newRow("chunked, over the limit") << 200001 << true << false;
    QTest::newRow("chunked, far over the limit") << 8 * 1024 * 1024 << true << false;
}

void CloudHttpTest::answersOverTheirLimitAreCutOff()
{
    QFETCH(int, size);
    QFETCH(bool, chunked);
    QFETCH(bool, read);
    LoopbackHttpServer server([size, chunked](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.body = QByteArray(size, 'x');
        response.chunked = chunked;
        return response;
    });
    CloudHttp http(std::chrono::milliseconds(5000));
    const QUrl url(server.baseUrl() + QStringLiteral("/file"));
    try {
        // Each send passes a limit of 200000 bytes.
        const CloudHttpResponse answer = TaskRunner::run(http.send("GET", url, {}, {}, 200000));
        QVERIFY(read);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray(size, 'x'));
    } catch (const CloudNetworkError &error) {
        QVERIFY2(!read, error.what());
        // An answer cut off for size is reported as a SocketException.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("SocketException: ")), error.what());
    }
    // Sent once: a cut-off answer is reported, not fetched again.
    QCOMPARE(server.requests().size(), 1);
    // The default limit is the small one of token and metadata answers.
    if (size > CloudHttp::kAnswerLimit)
        QVERIFY_THROWS_EXCEPTION(CloudNetworkError, TaskRunner::run(http.send("GET", url)));
}

QTEST_GUILESS_MAIN(CloudHttpTest)
#include "tst_cloud_http.moc"
