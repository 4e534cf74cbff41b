/*
 * Checks BridgeRequestParser on its own by feeding it request bytes and comparing the State it
 * returns. feedInSteps splits the bytes into pieces of a chosen size. Whenever the parser pauses
 * at HeaderComplete, it feeds an empty array so parsing goes on into the body already buffered, as
 * a connection does after judging the header. Each case builds a fresh parser. Most cases are
 * repeated for several piece sizes, so splits inside CRLFs, chunk sizes and trailers are covered
 * as well as the one-piece path.
 */
#include "services/bridge/BridgeRequestParser.h"

#include <QTest>

using State = BridgeRequestParser::State;

namespace {

// Ends without the blank line, so each case adds its own framing header and the CRLF that closes
// the header; kChunkedHead does both for chunked coding.
const QByteArray kHead = "POST /vault HTTP/1.1\r\nHost: 127.0.0.1:49192\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\n";
const QByteArray kChunkedHead = kHead + "Transfer-Encoding: chunked\r\n\r\n";

// Feeds the bytes in pieces of `step`, going on past the header stop as the connection does.
State feedInSteps(BridgeRequestParser &parser, const QByteArray &bytes, qsizetype step)
{
    // Starts as NeedMore so that empty input returns NeedMore without any call to feed.
    State state = State::NeedMore;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        // mid clamps the last piece to what is left: 10 bytes in steps of 7 give pieces of 7 and
        // 3.
        state = parser.feed(bytes.mid(at, step));
        // HeaderComplete is a pause, not an end: without the empty feed, a header and body
        // arriving in one piece would stop there with the body unread.
        if (state == State::HeaderComplete)
            state = parser.feed({});
        // Complete or any refusal ends the loop, and bytes after that point are never fed.
        if (state != State::NeedMore)
            return state;
    }
    // Every byte was fed and the parser still waits for more, so NeedMore goes back to the caller.
    return state;
}

} // namespace

// The request parser alone, fed as a socket would feed it.
class BridgeRequestParserTest : public QObject {
    Q_OBJECT

private slots:
    void wholeRequests_data();
    void wholeRequests();
    void headerStopsBeforeTheBody();
    void framingIsBounded_data();
    void framingIsBounded();
    void framingHeadersThatCanBeReadTwoWays_data();
    void framingHeadersThatCanBeReadTwoWays();
    void lineEndsAndVersions_data();
    void lineEndsAndVersions();
};

void BridgeRequestParserTest::wholeRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("body");
    // Beast asserted on the last chunk given one byte at a time (the sanitizer build aborts).
    QTest::newRow("empty chunked body") << kChunkedHead + "0\r\n\r\n" << QByteArray();
    QTest::newRow("chunks and last chunk") << kChunkedHead + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n" << QByteArray("abcde");
    QTest::newRow("chunk extension and trailer") << kChunkedHead + "3;name=value\r\nabc\r\n0;x\r\nX-Trailer: 1\r\n\r\n"
                                                 << QByteArray("abc");
    QTest::newRow("declared length") << kHead + "Content-Length: 5\r\n\r\nhello" << QByteArray("hello");
    QTest::newRow("no body") << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1:49192\r\n\r\n") << QByteArray();
}

void BridgeRequestParserTest::wholeRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, body);
    // Steps of 1, 2 and 7 bytes and the whole size; the lowercase "host" lookup also checks that
    // header() matches names whatever their case.
    for (const qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(7), request.size()}) {
        BridgeRequestParser parser;
        QCOMPARE(feedInSteps(parser, request, step), State::Complete);
        QCOMPARE(parser.request().body, body);
        QCOMPARE(parser.request().header("host"), QByteArray("127.0.0.1:49192"));
    }
}

void BridgeRequestParserTest::headerStopsBeforeTheBody()
{
    BridgeRequestParser parser;
    // Head and body arrive in one piece, yet the parser stops once the header is read:
    // declaredLength is already 5 from Content-Length while body stays empty until the next feed.
    QCOMPARE(parser.feed(kHead + "Content-Length: 5\r\n\r\nhello"), State::HeaderComplete);
    QVERIFY(parser.headerComplete());
    QVERIFY(parser.request().body.isEmpty());
    QCOMPARE(parser.request().declaredLength, quint64(5));
    QCOMPARE(parser.feed({}), State::Complete);
    QCOMPARE(parser.request().body, QByteArray("hello"));
}

void BridgeRequestParserTest::framingIsBounded_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("state");
    const QByteArray endless(1024 * 1024, 'a');
    // A megabyte with no CRLF after the chunk size, once inside an extension and once as the size
    // itself; either must be refused as too large rather than left waiting for the line end.
    QTest::newRow("chunk extension without end") << kChunkedHead + "5;" + endless << int(State::BodyTooLarge);
    QTest::newRow("chunk size without end") << kChunkedHead + QByteArray(1024 * 1024, '0') << int(State::BodyTooLarge);
    // A last chunk followed by 100-byte trailer lines until the request passes 1 MiB.
    QByteArray trailers = kChunkedHead + "0\r\n";
    while (trailers.size() < 1024 * 1024)
        trailers += "X-Flood: " + QByteArray(100, 'f') + "\r\n";
    QTest::newRow("trailer flood") << trailers << int(State::BodyTooLarge);
    // Small chunks: their sizes stay under the body limit while their framing does not.
    QByteArray tiny = kChunkedHead;
    // Each piece is a 10-byte chunk (size a in hex) with 5 bytes of framing, 15 in all. When the
    // loop stops, the chunk sizes add up to only about two thirds of kRequestLimit, while the
    // bytes received exceed it.
    while (quint64(tiny.size()) <= BridgeRequestParser::kRequestLimit)
        tiny += "a\r\n0123456789\r\n";
    QTest::newRow("framing of small chunks") << tiny << int(State::BodyTooLarge);
    // One byte past 10 MiB, declared in the header, so the refusal comes from the header alone.
    QTest::newRow("declared length over the limit") << kHead + "Content-Length: 10485761\r\n\r\n"
                                                    << int(State::BodyTooLarge);
    // The chunk size A00001 in hex is 10485761, one byte past 10 MiB, so the size line alone is
    // enough to refuse.
    QTest::newRow("chunk over the limit") << kChunkedHead + "A00001\r\n" << int(State::BodyTooLarge);
    // Without its blank line the header itself is what grows, so the refusal is HeaderTooLarge.
    QTest::newRow("header without end") << QByteArray("GET /status HTTP/1.1\r\nX-Long: ") + endless
                                        << int(State::HeaderTooLarge);
}

void BridgeRequestParserTest::framingIsBounded()
{
    QFETCH(QByteArray, request);
    QFETCH(int, state);
    BridgeRequestParser parser;
    // Fed in 64 KiB pieces, as a socket read might hand them over.
    QCOMPARE(int(feedInSteps(parser, request, 64 * 1024)), state);
    // Refused once the bound is passed, not after everything was taken in.
    QVERIFY2(parser.bytesReceived() <= BridgeRequestParser::kRequestLimit + 64 * 1024,
             qPrintable(QString::number(parser.bytesReceived())));
    // The 1 MiB floods and the declared length must be refused within two pieces, long before
    // their end; the small-chunk case is larger than 2 MiB and is held only to the bound above.
    if (state == int(State::BodyTooLarge) && request.size() < 2 * 1024 * 1024)
        QVERIFY2(parser.bytesReceived() <= 128 * 1024, qPrintable(QString::number(parser.bytesReceived())));
}

void BridgeRequestParserTest::framingHeadersThatCanBeReadTwoWays_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("state");
    // Each row adds headers that could frame or address the request in more than one way; all are
    // refused as Malformed except chunked written in capitals, which is the same coding.
    QTest::newRow("two hosts") << QByteArray("Host: 127.0.0.1:49192\r\nHost: evil.example\r\n")
                               << int(State::Malformed);
    QTest::newRow("two origins")
        << QByteArray("Host: 127.0.0.1:49192\r\nOrigin: chrome-extension://a\r\nOrigin: https://evil.example\r\n")
        << int(State::Malformed);
    QTest::newRow("gzip coding") << QByteArray("Host: 127.0.0.1:49192\r\nTransfer-Encoding: gzip\r\n")
                                 << int(State::Malformed);
    QTest::newRow("gzip then chunked") << QByteArray("Host: 127.0.0.1:49192\r\nTransfer-Encoding: gzip, chunked\r\n")
                                       << int(State::Malformed);
    QTest::newRow("two codings")
        << QByteArray("Host: 127.0.0.1:49192\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n")
        << int(State::Malformed);
    QTest::newRow("length and chunked")
        << QByteArray("Host: 127.0.0.1:49192\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n")
        << int(State::Malformed);
    // A duplicate Host outranks the oversized length: Malformed is returned, not BodyTooLarge.
    QTest::newRow("two hosts, length over the limit")
        << QByteArray("Host: 127.0.0.1:49192\r\nHost: evil.example\r\nContent-Length: 99999999\r\n")
        << int(State::Malformed);
    // With the whole request in one feed the parser stops at HeaderComplete, before the trailing
    // last chunk is read.
    QTest::newRow("chunked in capitals") << QByteArray("Host: 127.0.0.1:49192\r\nTransfer-Encoding: CHUNKED\r\n")
                                         << int(State::HeaderComplete);
}

void BridgeRequestParserTest::framingHeadersThatCanBeReadTwoWays()
{
    QFETCH(QByteArray, headers);
    QFETCH(int, state);
    BridgeRequestParser parser;
    // One feed only, with no empty follow-up, so an accepted header ends at HeaderComplete and the
    // appended "0\r\n\r\n" is never parsed.
    QCOMPARE(int(parser.feed("POST /vault HTTP/1.1\r\n" + headers + "\r\n0\r\n\r\n")), state);
}

// A framing the parser would otherwise wait on, or read other than the peer meant, is refused
// as soon as it is seen, whichever pieces it arrives in.
void BridgeRequestParserTest::lineEndsAndVersions_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("state");
    // Refused at the first bare LF, whether it ends the request line or a field.
    QTest::newRow("bare LF line ends") << QByteArray("GET /status HTTP/1.1\nHost: 127.0.0.1:49192\n\n")
                                       << int(State::Malformed);
    QTest::newRow("bare LF after the request line")
        << QByteArray("GET /status HTTP/1.1\nHost: 127.0.0.1:49192\r\n\r\n") << int(State::Malformed);
    QTest::newRow("bare LF after a field")
        << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1\nAccept: */*\n\n") << int(State::Malformed);
    // No blank line ever arrives here: the bare LF alone is enough to refuse, with no wait for the
    // rest.
    QTest::newRow("bare LF, header unfinished")
        << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1\n") << int(State::Malformed);
    // Inside a body counted by Content-Length, an LF is ordinary data.
    QTest::newRow("LF inside the body is data") << kHead + "Content-Length: 3\r\n\r\na\nb" << int(State::Complete);
    // Chunked coding under HTTP/1.0 is refused, while the same version with a length is read to
    // the end.
    QTest::newRow("HTTP/1.0 with chunked")
        << QByteArray("POST /vault HTTP/1.0\r\nHost: 127.0.0.1:49192\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3\r\nabc\r\n0\r\n\r\n")
        << int(State::Malformed);
    QTest::newRow("HTTP/1.0 with a length")
        << QByteArray("POST /vault HTTP/1.0\r\nHost: 127.0.0.1:49192\r\nContent-Length: 3\r\n\r\nabc")
        << int(State::Complete);
}

void BridgeRequestParserTest::lineEndsAndVersions()
{
    QFETCH(QByteArray, request);
    QFETCH(int, state);
    // Byte at a time, 7 bytes at a time, and in one piece.
    for (const qsizetype step : {qsizetype(1), qsizetype(7), request.size()}) {
        BridgeRequestParser parser;
        QCOMPARE(int(feedInSteps(parser, request, step)), state);
    }
}

QTEST_GUILESS_MAIN(BridgeRequestParserTest)
#include "tst_bridge_request_parser.moc"
