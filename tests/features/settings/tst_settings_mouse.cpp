#include "core/DebugLog.h"
#include "features/settings/SettingsRow.h"
#include "features/settings/SettingsScreen.h"
#include "l10n/AppLocalizations.h"
#include "state/AppProviders.h"

#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

QCoro::Task<void> noKeyForMouse()
{
    co_return;
}

QCoro::Task<void> noFlagForMouse(bool)
{
    co_return;
}

// Closes what a row opened (a file dialog, a combo box's list) once it has been up for a while,
// as a user would; meanwhile the screen may rebuild its rows.
class WindowCloser : public QObject {
public:
    WindowCloser()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &WindowCloser::tick);
        m_timer.start();
    }
    int dialogsSeen = 0;

private:
    void tick()
    {
        QWidget *open = QApplication::activePopupWidget();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!open && top->isVisible() && qobject_cast<QFileDialog *>(top))
                open = top;
        }
        if (open != m_open) {
            m_open = open;
            m_since.start();
            return;
        }
        if (!m_open || m_since.elapsed() < 300)
            return;
        if (auto *dialog = qobject_cast<QFileDialog *>(m_open.data())) {
            ++dialogsSeen;
            dialog->reject();
        } else {
            m_open->close();
        }
        m_open = nullptr;
    }

    QTimer m_timer;
    QPointer<QWidget> m_open;
    QElapsedTimer m_since;
};

} // namespace

// The settings rows pressed with a real mouse button, with the desktop's own windows. The
// action of a row rebuilds the screen's rows (busy flags, switches, choices) while the row is
// still handling its button release, and may open a file dialog meanwhile.
class SettingsMouseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void rowOutlivesItsOwnClick_data();
    void rowOutlivesItsOwnClick();

private:
    FakeVaultAccess m_vault;
    FakeShellSettings m_settings;
    InMemoryPreferences m_preferences;
    FakeSecretClipboard m_clipboard;
    FakeLifecycleSource m_lifecycle;
    FakeClock m_clock;
};

void SettingsMouseTest::rowOutlivesItsOwnClick_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("dialogs");

    QTest::newRow("import vault: the file dialog") << "importVault" << 1;
    QTest::newRow("export vault: the busy flag") << "exportVault" << 0;
    QTest::newRow("biometric unlock: the switch") << "biometricUnlock" << 0;
    QTest::newRow("theme: the list") << "themeTitle" << 0;
    QTest::newRow("language: the list") << "language" << 0;
}

void SettingsMouseTest::rowOutlivesItsOwnClick()
{
    QFETCH(QString, key);
    QFETCH(int, dialogs);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    const QHash<QString, QString> titles{{QStringLiteral("importVault"), l->importVault()},
                                         {QStringLiteral("exportVault"), l->exportVault()},
                                         {QStringLiteral("biometricUnlock"), l->biometricUnlock()},
                                         {QStringLiteral("themeTitle"), l->themeTitle()},
                                         {QStringLiteral("language"), l->language()}};
    const QString title = titles.value(key);

    AppProviders providers(AppProviders::Dependencies{m_preferences, m_settings, m_vault, m_clipboard, m_lifecycle,
                                                      m_clock, [](const QString &) { return 0; }});
    SettingsScreen screen(providers, {&noKeyForMouse, &noKeyForMouse, &noFlagForMouse});
    screen.resize(700, 900);
    screen.show();
    QApplication::setActiveWindow(&screen);
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    // The first status checks rebuild the content once; the click goes to the rows shown after.
    QTest::qWait(200);

    QPointer<SettingsRow> row = screen.row(title);
    QVERIFY2(row, qPrintable(title));
    bool clickReturned = false;
    bool freedUnderClick = false;
    // Ends the watch before the flags it writes go out of scope (the screen outlives them).
    QObject watchScope;
    connect(row, &QObject::destroyed, &watchScope, [&] { freedUnderClick = !clickReturned; });
    WindowCloser closer;

    QTest::mousePress(row, Qt::LeftButton);
    QTest::mouseRelease(row, Qt::LeftButton);
    clickReturned = true;
    QVERIFY2(!freedUnderClick, "the row was deleted while it handled its own button release");

    // The action ends and the screen shows the row again, its click handled.
    QVERIFY(QTest::qWaitFor([&] { return closer.dialogsSeen == dialogs; }, 5000));
    QTest::qWait(400);
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(screen.row(title));
    QVERIFY(!screen.model().isImporting());
    QVERIFY(!screen.model().isExporting());
    QCOMPARE(closer.dialogsSeen, dialogs);
}

QTEST_MAIN(SettingsMouseTest)
#include "tst_settings_mouse.moc"
