/*
 * Tests a service that puts secret text on the system clipboard with a password-manager hint and
 * clears it after the delay given to its constructor. Every test works on the application's real
 * clipboard, which init empties first. A clear removes only what the service itself copied, and
 * only while the clipboard still holds it. A pending clear also runs when the application quits,
 * so that test runs last because it starts the event loop.
 */
#include "services/items/ClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class ClipboardTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void copyMarksTheTextAsSecret();
    void clearsAfterTheDelay();
    void eachCopyRestartsTheDelay();
    void leavesWhatTheUserCopiedSince_data();
    void leavesWhatTheUserCopiedSince();
    void clearWithoutCopyTouchesNothing();
    void pendingClearRunsAtQuit(); // last: it runs the application's event loop once

private:
    // All tests share the one clipboard of the application made by QTEST_MAIN, so any state one
    // test leaves would reach the next without init.
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }
    QString clipboardText() { return clipboard()->text(); }
};

void ClipboardTest::init()
{
    clipboard()->clear();
}

void ClipboardTest::copyMarksTheTextAsSecret()
{
    ClipboardService service(60s);
    service.copy(QStringLiteral("s3cr3t"));
    const QMimeData *data = clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->text(), QStringLiteral("s3cr3t"));
    // Beside the text, the copy carries an extra format whose value is "secret".
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QVERIFY(service.hasPendingClear());
}

void ClipboardTest::clearsAfterTheDelay()
{
    ClipboardService service(150ms);
    service.copy(QStringLiteral("s3cr3t"));
    // At 50 ms the 150 ms delay has not run out. QTRY then polls for up to 2000 ms for the clear.
    QTest::qWait(50);
    QCOMPARE(clipboardText(), QStringLiteral("s3cr3t"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QString(), 2000);
    QVERIFY(!service.hasPendingClear());
}

void ClipboardTest::eachCopyRestartsTheDelay()
{
    ClipboardService service(300ms);
    service.copy(QStringLiteral("first"));
    // If the first copy's timer kept running, it would clear at 300 ms, before the check at 400
    // ms.
    QTest::qWait(200);
    service.copy(QStringLiteral("second"));
    // 400 ms after the first copy, 200 ms after the second: still there.
    QTest::qWait(200);
    QCOMPARE(clipboardText(), QStringLiteral("second"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QString(), 2000);
}

void ClipboardTest::leavesWhatTheUserCopiedSince_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("another text") << QStringLiteral("text");
    QTest::newRow("a picture") << QStringLiteral("image");
    QTest::newRow("a file") << QStringLiteral("file");
}

void ClipboardTest::leavesWhatTheUserCopiedSince()
{
    QFETCH(QString, kind);
    ClipboardService service(60s);
    service.copy(QStringLiteral("s3cr3t"));
    if (kind == QLatin1String("text")) {
        clipboard()->setText(QStringLiteral("shopping list"));
    } else if (kind == QLatin1String("image")) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        clipboard()->setImage(image);
    } else {
        // setMimeData takes ownership of the object, so it is created with new and not deleted
        // here.
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/holiday.jpg"))});
        clipboard()->setMimeData(data);
    }
    // Comparing the formats before and after shows that clear did not rewrite the clipboard at
    // all.
    const QStringList formatsBefore = clipboard()->mimeData()->formats();
    service.clear();
    QVERIFY(!service.hasPendingClear());
    QCOMPARE(clipboard()->mimeData()->formats(), formatsBefore);
    if (kind == QLatin1String("text"))
        QCOMPARE(clipboardText(), QStringLiteral("shopping list"));
    if (kind == QLatin1String("image"))
        QVERIFY(clipboard()->mimeData()->hasImage());
    if (kind == QLatin1String("file"))
        QCOMPARE(clipboard()->mimeData()->urls().size(), 1);
}

void ClipboardTest::clearWithoutCopyTouchesNothing()
{
    clipboard()->setText(QStringLiteral("mine"));
    ClipboardService service(60s);
    service.clear();
    QCOMPARE(clipboardText(), QStringLiteral("mine"));

    // A second clear after the first one finds nothing remembered either.
    service.copy(QStringLiteral("s3cr3t"));
    // An explicit clear removes the secret at once, without waiting out the 60 s delay.
    service.clear();
    QCOMPARE(clipboardText(), QString());
    clipboard()->setText(QStringLiteral("s3cr3t"));
    service.clear();
    QCOMPARE(clipboardText(), QStringLiteral("s3cr3t"));
}

void ClipboardTest::pendingClearRunsAtQuit()
{
    ClipboardService service(60s);
    service.copy(QStringLiteral("s3cr3t"));
    // A zero-delay timer queues quit, so exec returns almost at once. The clear must come from the
    // quit path, not from the 60 s timer.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec(); // emits aboutToQuit when it returns
    QCOMPARE(clipboardText(), QString());
    QVERIFY(!service.hasPendingClear());
}

// QTEST_MAIN here creates a GUI application, which the clipboard requires.
QTEST_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
