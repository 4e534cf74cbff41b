#include "platform/DesktopLifecycleSource.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <vector>

// The main window's part in the desktop lifecycle: a window on its way to the screen is not
// "hidden" yet (which would flash the privacy cover at every start); hiding it is. The screen
// saver's signals come over the test's own session bus.
class TestDesktopLifecycleSource : public QObject {
    Q_OBJECT

private slots:
    void windowBeingShownIsNotReportedHidden()
    {
        DesktopLifecycleSource source;
        std::vector<AppLifecycleState> reports;
        connect(&source, &LifecycleSource::stateChanged, this,
                [&reports](AppLifecycleState state) { reports.push_back(state); });
        QWindow window;
        window.resize(200, 160);
        source.setWindow(&window);
        window.show();
        QTRY_VERIFY(window.isExposed());
        QCoreApplication::processEvents();
        QVERIFY(source.state().has_value());
        for (AppLifecycleState state : reports)
            QVERIFY(state != AppLifecycleState::hidden);

        window.hide();
        QTRY_VERIFY(source.state() == AppLifecycleState::hidden);
    }

    void windowAlreadyShownIsReportedAtOnce()
    {
        DesktopLifecycleSource source;
        QWindow window;
        window.resize(200, 160);
        window.show();
        QTRY_VERIFY(window.isVisible());
        source.setWindow(&window);
        QVERIFY(source.state().has_value());
        QVERIFY(*source.state() != AppLifecycleState::hidden);

        window.showMinimized();
        QTRY_VERIFY(source.state() == AppLifecycleState::hidden);
    }

    void screenSaverPausesOnceWatched_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::newRow("freedesktop") << QStringLiteral("org.freedesktop.ScreenSaver")
                                     << QStringLiteral("/org/freedesktop/ScreenSaver");
        QTest::newRow("GNOME") << QStringLiteral("org.gnome.ScreenSaver") << QStringLiteral("/org/gnome/ScreenSaver");
    }

    void screenSaverPausesOnceWatched()
    {
        QFETCH(QString, service);
        QFETCH(QString, path);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        auto announce = [&](bool active) {
            QDBusMessage signal = QDBusMessage::createSignal(path, service, QStringLiteral("ActiveChanged"));
            signal << active;
            QVERIFY(bus.send(signal));
        };
        DesktopLifecycleSource source;
        std::vector<AppLifecycleState> reports;
        connect(&source, &LifecycleSource::stateChanged, this,
                [&reports](AppLifecycleState state) { reports.push_back(state); });
        source.watchDesktopSignals();
        source.watchDesktopSignals(); // a second call subscribes nothing twice
        // The subscription reaches the bus before the signals: a round trip to the bus after it.
        QVERIFY(bus.interface()->isServiceRegistered(bus.baseService()));

        announce(true);
        QTRY_VERIFY(source.state() == AppLifecycleState::paused);
        announce(false);
        QTRY_VERIFY(source.state() != AppLifecycleState::paused);
        QCOMPARE(std::count(reports.begin(), reports.end(), AppLifecycleState::paused), 1);
    }
};

QTEST_MAIN(TestDesktopLifecycleSource)
#include "tst_desktop_lifecycle_source.moc"
