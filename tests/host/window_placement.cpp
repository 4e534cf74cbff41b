#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

// Where the main window opens: placed by the window manager when new, restored only on a screen.
class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void opensWhereItShould_data();
    void opensWhereItShould();
    void frameOnScreens_data();
    void frameOnScreens();
    void rejectsWhatIsNoSavedFrame();
};

void WindowPlacementTest::opensWhereItShould_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QSize>("size");
    QTest::newRow("first run: size only") << false << QRect() << false << QSize(700, 500);
    QTest::newRow("saved on the screen") << true << QRect(60, 40, 500, 420) << true << QSize(500, 420);
    QTest::newRow("saved on a screen that is gone") << true << QRect(5000, 3000, 500, 420) << false << QSize(500, 420);
}

void WindowPlacementTest::opensWhereItShould()
{
    QFETCH(bool, saved);
    QFETCH(QRect, frame);
    QFETCH(bool, moved);
    QFETCH(QSize, size);
    QByteArray record;
    if (saved) {
        QWidget earlier;
        earlier.setGeometry(frame);
        record = earlier.saveGeometry();
    }
    QWidget window;
    window.setMinimumSize(420, 400);
    WindowPlacement::restore(&window, record, QSize(700, 500));
    // A position asked for is a user-specified one: only a restored frame may ask.
    QCOMPARE(window.testAttribute(Qt::WA_Moved), moved);
    QCOMPARE(window.size(), size);
    if (moved)
        QCOMPARE(window.geometry().topLeft(), frame.topLeft());
}

void WindowPlacementTest::frameOnScreens_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<bool>("onScreen");
    const QList<QRect> screens{QRect(0, 0, 1280, 900), QRect(1280, 0, 1920, 1080)};
    QTest::newRow("inside the first") << QRect(100, 100, 800, 600) << true;
    QTest::newRow("on the second") << QRect(2000, 200, 800, 600) << true;
    QTest::newRow("title bar above the top") << QRect(100, -200, 800, 600) << false;
    QTest::newRow("far right of both") << QRect(4000, 100, 800, 600) << false;
    QTest::newRow("only a sliver on screen") << QRect(1240 + 1920, 100, 800, 600) << false;
}

void WindowPlacementTest::frameOnScreens()
{
    QFETCH(QRect, frame);
    QFETCH(bool, onScreen);
    const QList<QRect> screens{QRect(0, 0, 1280, 900), QRect(1280, 0, 1920, 1080)};
    QCOMPARE(WindowPlacement::isOnScreen(frame, screens), onScreen);
}

void WindowPlacementTest::rejectsWhatIsNoSavedFrame()
{
    QVERIFY(!WindowPlacement::savedFrame(QByteArray()).has_value());
    QVERIFY(!WindowPlacement::savedFrame(QByteArray("garbage bytes that are no record")).has_value());
    QWidget window;
    WindowPlacement::restore(&window, QByteArray("garbage"), QSize(640, 480));
    QVERIFY(!window.testAttribute(Qt::WA_Moved));
    QCOMPARE(window.size(), QSize(640, 480));
}

QTEST_MAIN(WindowPlacementTest)
#include "window_placement.moc"
