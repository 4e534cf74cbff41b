#include "platform/DesktopLifecycleSource.h"

#include <QTest>
#include <QWindow>
#include <vector>

// The main window's part in the desktop lifecycle: a window on its way to the screen is not
// "hidden" yet (which would flash the privacy cover at every start); hiding it is.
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
};

QTEST_MAIN(TestDesktopLifecycleSource)
#include "tst_desktop_lifecycle_source.moc"
