/*
 * Tests SharedElementMove::begin, which puts an overlay label with a picture at a given rectangle
 * in the host and animates it onto the page widget whose "sharedTag" property matches. An optional
 * "sharedRect" property narrows the target to a part of that widget. Each test builds a host with
 * a page child and starts a move. QSignalSpy watches the move's started and finished signals, and
 * QPointer shows when the overlay or the move has been deleted. With no visible widget carrying
 * the tag, finished comes without started.
 */
#include "ui/SharedElementMove.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

// The overlay of a shared element flies from the rectangle it was given to the counterpart's
// picture on the next page, wherever the page's layout put it.
class SharedElementMoveTest : public QObject {
    Q_OBJECT

private slots:
    void startsAndEndsAtTheRectangles_data();
    void startsAndEndsAtTheRectangles();
    void endsAtOnceWithoutACounterpart_data();
    void endsAtOnceWithoutACounterpart();
    void pageClosedMidFlight();
};

namespace {

// A 44 by 44 red picture, the same size as the start rectangles used below.
QPixmap picture()
{
    QPixmap pixmap(44, 44);
    pixmap.fill(Qt::red);
    return pixmap;
}

} // namespace

void SharedElementMoveTest::startsAndEndsAtTheRectangles_data()
{
    QTest::addColumn<QRect>("from");
    QTest::addColumn<int>("topMargin");
    QTest::addColumn<QRect>("sharedRect");
    QTest::addColumn<bool>("builtLater");
    QTest::addColumn<QRect>("expectedTo");

    // The page sits at (0, 40) in the host; the counterpart is 104 wide, centred in 400.
    QTest::newRow("whole counterpart") << QRect(32, 100, 44, 44) << 10 << QRect() << false << QRect(148, 50, 104, 104);
    // Worked numbers: the 104-wide target centred in 400 starts at x = 148, and its top is the
    // page's 40 plus the margin 10, so y = 50. Adding sharedRect (12, 10) gives (160, 60) at 80 by
    // 80. In the next row the margin is 30, so y = 40 + 30 + 10 = 80.
    QTest::newRow("picture inside the counterpart")
        << QRect(32, 300, 44, 44) << 10 << QRect(12, 10, 80, 80) << false << QRect(160, 60, 80, 80);
    QTest::newRow("page built on the next turn")
        << QRect(32, 100, 44, 44) << 30 << QRect(12, 10, 80, 80) << true << QRect(160, 80, 80, 80);
}

void SharedElementMoveTest::startsAndEndsAtTheRectangles()
{
    QFETCH(QRect, from);
    QFETCH(int, topMargin);
    QFETCH(QRect, sharedRect);
    QFETCH(bool, builtLater);
    QFETCH(QRect, expectedTo);

    QWidget host;
    host.resize(400, 600);
    auto *page = new QWidget(&host);
    page->setGeometry(0, 40, 400, 560);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // The page's layout and tagged target are built here. In the later case they are built on the
    // next event-loop turn, after begin has already run, so the move has to find the counterpart
    // once it appears.
    const auto build = [page, topMargin, sharedRect] {
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, topMargin, 0, 0);
        auto *target = new QWidget(page);
        target->setFixedSize(104, 104);
        target->setProperty("sharedTag", QStringLiteral("vault_item_icon_7"));
        // An invalid rectangle leaves the property unset, so the whole target is the destination.
        if (sharedRect.isValid())
            target->setProperty("sharedRect", sharedRect);
        layout->addWidget(target, 0, Qt::AlignHCenter | Qt::AlignTop);
        layout->addStretch(1);
        target->show();
    };
    if (builtLater)
        QTimer::singleShot(0, page, build);
    else
        build();

    SharedElementMove *move =
        SharedElementMove::begin(&host, picture(), from, page, QStringLiteral("vault_item_icon_7"));
    QVERIFY(move);
    QSignalSpy started(move, &SharedElementMove::started);
    QSignalSpy finished(move, &SharedElementMove::finished);
    QPointer<QLabel> overlay = move->overlay();
    QVERIFY(overlay);
    // The overlay sits at the start rectangle as soon as begin returns, before started is emitted.
    QCOMPARE(overlay->geometry(), from);

    // The test expects started within a second, including the case where the page is built only
    // after begin.
    QVERIFY(started.wait(1000));
    QCOMPARE(move->from(), from);
    QCOMPARE(move->to(), expectedTo);
    QCOMPARE(move->animation()->startValue().toRect(), from);
    QCOMPARE(move->animation()->endValue().toRect(), expectedTo);
    QCOMPARE(move->animation()->duration(), SharedElementMove::kDurationMs);

    // The overlay reaches the counterpart's picture, then goes away.
    QRect last;
    QVERIFY(finished.wait(2000));
    // If the overlay were already deleted when finished arrives, last would stay an empty QRect
    // and the comparison would fail; the overlay has to outlive the finished signal.
    if (overlay)
        last = overlay->geometry();
    QCOMPARE(last, expectedTo);
    // QTRY_VERIFY keeps polling, so the overlay may be deleted later than finished.
    QTRY_VERIFY(!overlay);
}

void SharedElementMoveTest::endsAtOnceWithoutACounterpart_data()
{
    QTest::addColumn<QString>("pageTag");
    QTest::addColumn<bool>("visible");
    QTest::newRow("other item's tag") << QStringLiteral("vault_item_icon_8") << true;
    // A matching tag on a hidden widget counts the same as no counterpart.
    QTest::newRow("counterpart hidden") << QStringLiteral("vault_item_icon_7") << false;
}

void SharedElementMoveTest::endsAtOnceWithoutACounterpart()
{
    QFETCH(QString, pageTag);
    QFETCH(bool, visible);
    QWidget host;
    host.resize(300, 300);
    auto *page = new QWidget(&host);
    page->setGeometry(host.rect());
    auto *target = new QWidget(page);
    target->setGeometry(10, 10, 50, 50);
    target->setProperty("sharedTag", pageTag);
    target->setVisible(visible);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    SharedElementMove *move =
        SharedElementMove::begin(&host, picture(), QRect(0, 0, 44, 44), page, QStringLiteral("vault_item_icon_7"));
    QVERIFY(move);
    QSignalSpy started(move, &SharedElementMove::started);
    QSignalSpy finished(move, &SharedElementMove::finished);
    QPointer<QLabel> overlay = move->overlay();
    QVERIFY(finished.wait(1000));
    // Without a counterpart there is nothing to fly to, so started never fires.
    QCOMPARE(started.size(), 0);
    QTRY_VERIFY(!overlay);
}

void SharedElementMoveTest::pageClosedMidFlight()
{
    QWidget host;
    host.resize(300, 300);
    auto *page = new QWidget(&host);
    page->setGeometry(host.rect());
    auto *target = new QWidget(page);
    target->setGeometry(100, 100, 80, 80);
    target->setProperty("sharedTag", QStringLiteral("vault_item_icon_7"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // QPointer is used because the move is expected to delete itself; the test checks that it is
    // gone.
    QPointer<SharedElementMove> move =
        SharedElementMove::begin(&host, picture(), QRect(0, 0, 44, 44), page, QStringLiteral("vault_item_icon_7"));
    QSignalSpy started(move.data(), &SharedElementMove::started);
    QVERIFY(started.wait(1000));
    QPointer<QLabel> overlay = move->overlay();
    delete page; // the user went back at once
    // The overlay is the host's child, not the page's: it must still finish and go.
    QTRY_VERIFY(!move);
    // The overlay label is deleted as well once the move is over.
    QTRY_VERIFY(!overlay);
}

QTEST_MAIN(SharedElementMoveTest)
#include "tst_shared_element_move.moc"
