/*
 * Tests a method-call channel over a binary messenger end to end. A handler is set on a named
 * channel, a call goes out through invokeMethod, and the reply comes back to a callback. The cases
 * cover codec round trips of each value shape, error and not-implemented replies, replies made on
 * another thread, malformed bytes, and a handler that replies twice. callAndWait turns the
 * callback into a return value by spinning the event loop.
 */
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "engine/StandardMethodCodec.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <optional>

class MethodChannelTest : public QObject {
    Q_OBJECT

private slots:
    void valueRoundTrip_data();
    void valueRoundTrip();
    void errorReplyKeepsCodeMessageAndDetails();
    void unknownChannelAndUnhandledMethodAreNotImplemented();
    void replyFromWorkerThreadArrivesOnCallerThread();
    void malformedMessagesAreRejected();
    void secondReplyIsIgnored();

private:
    static std::optional<MethodReply> callAndWait(const MethodChannel &channel, const QString &method,
                                                  const QVariant &args);
};

// Runs the event loop for up to 5 seconds until the callback fires, then returns what arrived. On
// timeout the optional stays empty, which each caller's QVERIFY(reply) catches, so the qWaitFor
// result itself is discarded.
std::optional<MethodReply> MethodChannelTest::callAndWait(const MethodChannel &channel, const QString &method,
                                                          const QVariant &args)
{
    std::optional<MethodReply> received;
    channel.invokeMethod(method, args, [&](const MethodReply &reply) { received = reply; });
    (void)QTest::qWaitFor([&] { return received.has_value(); }, 5000);
    return received;
}

void MethodChannelTest::valueRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("int") << QVariant(-42);
    // A value wider than 32 bits, so a codec that narrowed integers would fail both the value and
    // the type-id comparison.
    QTest::newRow("int64 beyond 32 bits") << QVariant::fromValue<qint64>(Q_INT64_C(9007199254740993));
    QTest::newRow("double") << QVariant(3.25);
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("text with non-ASCII") << QVariant(QStringLiteral("Grüße, مرحبا, 你好 🔐"));
    // Zero bytes at the start, middle and end must all survive, so the decoded array must keep
    // exactly 4 bytes.
    QTest::newRow("bytes with zeros") << QVariant(QByteArray("\x00\x01\xff\x00", 4));
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("two"), QVariant(), 4.5});
    QTest::newRow("nested map") << QVariant(
        QVariantMap{{QStringLiteral("content"), QStringLiteral("envelope")},
                    {QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("id"), 7}}}},
                    {QStringLiteral("empty"), QVariantMap()}});
}

void MethodChannelTest::valueRoundTrip()
{
    QFETCH(QVariant, value);
    // Guards the table itself: every row must be a value the codec accepts.
    QVERIFY(StandardMethodCodec::isSupportedValue(value));

    BinaryMessenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/echo"));
    QVariant seenArguments;
    channel.setMethodCallHandler([&](const MethodCall &call, MethodChannel::ReplyCallback reply) {
        seenArguments = call.arguments;
        reply(MethodReply::success(call.arguments));
    });

    const auto reply = callAndWait(channel, QStringLiteral("echo"), value);
    QVERIFY(reply);
    QVERIFY(reply->isSuccess());
    // Three checks: the handler saw the same arguments, the reply equals them, and the type id
    // matches. The type-id check catches an int that comes back as a double, which QVariant
    // equality alone can accept.
    QCOMPARE(seenArguments, value);
    QCOMPARE(reply->value, value);
    QCOMPARE(reply->value.typeId(), value.typeId());
}

void MethodChannelTest::errorReplyKeepsCodeMessageAndDetails()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/errors"));
    channel.setMethodCallHandler([](const MethodCall &, MethodChannel::ReplyCallback reply) {
        reply(MethodReply::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected content string"),
                                 QVariantMap{{QStringLiteral("field"), QStringLiteral("content")}}));
    });

    // The argument 12 is irrelevant, because the handler gives the same error for any call.
    const auto reply = callAndWait(channel, QStringLiteral("uploadBackup"), 12);
    QVERIFY(reply);
    QVERIFY(reply->isError());
    QCOMPARE(reply->errorCode, QStringLiteral("INVALID_ARGS"));
    QCOMPARE(reply->errorMessage, QStringLiteral("Expected content string"));
    QCOMPARE(reply->errorDetails.toMap().value(QStringLiteral("field")).toString(), QStringLiteral("content"));
}

void MethodChannelTest::unknownChannelAndUnhandledMethodAreNotImplemented()
{
    BinaryMessenger messenger;
    MethodChannel nobody(&messenger, QStringLiteral("test/nobody"));
    // A channel with no handler still gets a reply, marked not implemented, rather than none at
    // all.
    auto reply = callAndWait(nobody, QStringLiteral("anything"), {});
    QVERIFY(reply);
    QVERIFY(reply->isNotImplemented());

    MethodChannel picky(&messenger, QStringLiteral("test/picky"));
    picky.setMethodCallHandler([](const MethodCall &call, MethodChannel::ReplyCallback r) {
        // The handler can also answer not implemented per method, while the same channel succeeds
        // for "known".
        r(call.method == QLatin1String("known") ? MethodReply::success(true) : MethodReply::notImplemented());
    });
    reply = callAndWait(picky, QStringLiteral("unknown"), {});
    QVERIFY(reply && reply->isNotImplemented());
    reply = callAndWait(picky, QStringLiteral("known"), {});
    QVERIFY(reply && reply->isSuccess() && reply->value.toBool());
}

void MethodChannelTest::replyFromWorkerThreadArrivesOnCallerThread()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/worker"));
    channel.setMethodCallHandler([](const MethodCall &, MethodChannel::ReplyCallback reply) {
        // The reply callback is copied into the worker and called there. Connecting finished to
        // deleteLater disposes the QThread object after it ends.
        QThread *background = QThread::create([reply] { reply(MethodReply::success(QStringLiteral("done"))); });
        QObject::connect(background, &QThread::finished, background, &QObject::deleteLater);
        background->start();
    });

    std::optional<MethodReply> received;
    QThread *replyThread = nullptr;
    channel.invokeMethod(QStringLiteral("work"), {}, [&](const MethodReply &reply) {
        received = reply;
        replyThread = QThread::currentThread();
    });
    QVERIFY(QTest::qWaitFor([&] { return received.has_value(); }, 5000));
    QCOMPARE(received->value.toString(), QStringLiteral("done"));
    // The callback must run on the test's thread even though reply was called on the worker, so
    // the reply has to be handed back across threads.
    QCOMPARE(replyThread, QThread::currentThread());
}

void MethodChannelTest::malformedMessagesAreRejected()
{
    // decodeMethodCall reports failure through its return value. decodeReply does not throw: it
    // turns bad bytes into an error reply with code CODEC_ERROR.
    QVERIFY(!StandardMethodCodec::decodeMethodCall(QByteArray("\x01\x02", 2)));
    const MethodReply reply = StandardMethodCodec::decodeReply(QByteArray("\x07garbage", 8));
    QVERIFY(reply.isError());
    QCOMPARE(reply.errorCode, QStringLiteral("CODEC_ERROR"));
    // Trailing bytes after a complete reply are a fault, not silently ignored.
    QByteArray padded = StandardMethodCodec::encodeReply(MethodReply::success(1));
    padded.append('x');
    QVERIFY(StandardMethodCodec::decodeReply(padded).isError());
    // QPoint is outside the supported value set, so isSupportedValue refuses it.
    QVERIFY(!StandardMethodCodec::isSupportedValue(QVariant(QPoint(1, 2))));
}

void MethodChannelTest::secondReplyIsIgnored()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/twice"));
    channel.setMethodCallHandler([](const MethodCall &, MethodChannel::ReplyCallback reply) {
        reply(MethodReply::success(1));
        reply(MethodReply::success(2));
    });
    int replies = 0;
    channel.invokeMethod(QStringLiteral("go"), {}, [&](const MethodReply &) { ++replies; });
    // qWait keeps the event loop running for 50 ms, so a second reply delivered through queued
    // events would have been counted.
    QTest::qWait(50);
    QCOMPARE(replies, 1);
}

QTEST_GUILESS_MAIN(MethodChannelTest)
#include "tst_method_channel.moc"
