#include "WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <sys/stat.h>

namespace {

int windowFileMode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

// Where the main window opens: placed by the window manager when new, restored only on a screen.
class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void opensWhereItShould_data();
    void opensWhereItShould();
    void frameOnScreens_data();
    void frameOnScreens();
    void rejectsWhatIsNoSavedFrame();
    void recordIsKeptOwnerOnly_data();
    void recordIsKeptOwnerOnly();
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

void WindowPlacementTest::recordIsKeptOwnerOnly_data()
{
    QTest::addColumn<bool>("earlierBuild");
    QTest::newRow("first save") << false;
    QTest::newRow("file of an earlier build, readable by all") << true;
}

// The window's file sits beside the preferences: folder 0700 and file 0600, whatever the umask.
void WindowPlacementTest::recordIsKeptOwnerOnly()
{
    QFETCH(bool, earlierBuild);
    const mode_t mask = ::umask(0022);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("config/drennvale"));
    const QString file = folder + QStringLiteral("/window.ini");
    if (earlierBuild) {
        QVERIFY(QDir().mkpath(folder));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[window]\n");
        old.close();
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    }
    const QByteArray record("saved frame record");
    const bool saved = WindowPlacement::saveRecord(file, record);
    ::umask(mask);
    QVERIFY(saved);
    QCOMPARE(windowFileMode(folder), 0700);
    QCOMPARE(windowFileMode(file), 0600);
    QCOMPARE(WindowPlacement::loadRecord(file), record);
}

QTEST_MAIN(WindowPlacementTest)
#include "window_placement.moc"
