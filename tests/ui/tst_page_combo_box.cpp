#include "core/DebugLog.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/editor/AddItemScreen.h"
#include "features/settings/SettingsRow.h"
#include "features/settings/SettingsScreen.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "ui/OverlayHost.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace {

QCoro::Task<void> noKeyForWheel()
{
    co_return;
}

QCoro::Task<void> noFlagForWheel(bool)
{
    co_return;
}

// One notch of the wheel turned towards the user with the pointer over the middle of `over`,
// delivered as the window system delivers it: to the widget under the pointer, then to each
// parent in turn while none takes it.
void turnWheelDown(QWidget *over)
{
    const QPoint local = over->rect().center();
    QWidget *target = over->window()->childAt(over->mapTo(over->window(), local));
    QVERIFY(target == over || over->isAncestorOf(target));
    const QPoint at = target->mapFrom(over, local);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // As the test library hands on its key events: notify keeps the event spontaneous, where
    // sendEvent would mark it as one the program made (which never reaches the parents).
    qApp->notify(target, &wheel);
}

} // namespace

// The drop-downs of the scrolling pages under a mouse wheel: the settings' language and theme
// and the editor's tag. A wheel turned over one that has no focus scrolls the page and leaves
// the choice alone; once the user has given it the focus, the wheel steps through its entries.
class PageComboBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void wheelOverAChoice_data();
    void wheelOverAChoice();

private:
    // The screen of `screen` in a window short enough to scroll; its drop-down and scroll area.
    void openSettings();
    void openEditor();
    QString chosen(const QString &screen) const;

    InMemoryPreferences m_preferences;
    FakeShellSettings m_settings;
    CryptoVaultAccess m_vault;
    FakeSecretClipboard m_clipboard;
    FakeLifecycleSource m_lifecycle;
    FakeClock m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<SqlCipherDatabaseService> m_database;
    std::unique_ptr<AppProviders> m_providers;
    std::unique_ptr<LocalizationScope> m_scope;
    std::unique_ptr<QWidget> m_root;
    SettingsScreen *m_settingsScreen = nullptr;
    AddItemScreen *m_editor = nullptr;
};

void PageComboBoxTest::initTestCase()
{
    DebugLog::silence();
    m_settings.language = QStringLiteral("en");
    SqlCipherDatabaseService::initializeSqlCipher();
    m_database = std::make_unique<SqlCipherDatabaseService>(m_dir.path(), m_clock, 30);
    AppProviders::Dependencies deps{
        m_preferences, m_settings, m_vault, m_clipboard, m_lifecycle, m_clock, [](const QString &) { return 3; }};
    deps.itemStore = m_database.get();
    m_providers = std::make_unique<AppProviders>(deps);
    m_scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
}

void PageComboBoxTest::cleanup()
{
    m_root.reset();
    m_settingsScreen = nullptr;
    m_editor = nullptr;
}

void PageComboBoxTest::openSettings()
{
    m_root = std::make_unique<QWidget>();
    m_root->resize(700, 520);
    m_scope->attach(m_root.get());
    m_settingsScreen =
        new SettingsScreen(*m_providers, {&noKeyForWheel, &noKeyForWheel, &noFlagForWheel}, {}, m_root.get());
    m_settingsScreen->setGeometry(m_root->rect());
    m_root->show();
    QApplication::setActiveWindow(m_root.get());
    QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
    // The first status checks rebuild the content once.
    QTest::qWait(200);
}

void PageComboBoxTest::openEditor()
{
    m_root = std::make_unique<QWidget>();
    m_root->resize(700, 520);
    m_scope->attach(m_root.get());
    new OverlayHost(m_root.get());
    m_editor = new AddItemScreen(*m_providers, AddItemArgs{}, m_root.get());
    m_editor->setGeometry(m_root->rect());
    m_root->show();
    m_editor->start();
    QApplication::setActiveWindow(m_root.get());
    QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
    QTRY_VERIFY(!m_editor->model()->isLoading());
    QTest::qWait(5);
}

QString PageComboBoxTest::chosen(const QString &screen) const
{
    if (screen == QLatin1String("language"))
        return m_providers->locale().state();
    if (screen == QLatin1String("theme"))
        return QString::number(int(m_providers->theme().state()));
    return m_editor->model()->tag();
}

void PageComboBoxTest::wheelOverAChoice_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("focusedFirst");
    QTest::newRow("settings language") << "language" << false;
    QTest::newRow("settings theme") << "theme" << false;
    QTest::newRow("editor tag") << "tag" << false;
    QTest::newRow("editor tag, reached with Tab") << "tag" << true;
}

void PageComboBoxTest::wheelOverAChoice()
{
    QFETCH(QString, choice);
    QFETCH(bool, focusedFirst);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    QComboBox *combo = nullptr;
    QScrollArea *scroll = nullptr;
    if (choice == QLatin1String("tag")) {
        openEditor();
        combo = m_editor->findChild<QComboBox *>(QStringLiteral("TagChoice"));
        scroll = m_editor->findChild<QScrollArea *>();
    } else {
        openSettings();
        const QString title = choice == QLatin1String("language") ? l->language() : l->themeTitle();
        combo = m_settingsScreen->row(title)->findChild<QComboBox *>();
        scroll = m_settingsScreen->findChild<QScrollArea *>();
    }
    QVERIFY(combo && scroll);
    scroll->ensureWidgetVisible(combo, 0, 60);
    QScrollBar *bar = scroll->verticalScrollBar();
    int scrolledBefore = bar->value();
    QVERIFY2(scrolledBefore < bar->maximum(), "the page has room to scroll down");
    const QString before = chosen(choice);
    const int indexBefore = combo->currentIndex();
    if (focusedFirst) {
        // Reached with Tab from the control before it.
        combo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(combo, Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != combo);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), combo);
        // The editor brings the focused drop-down clear of its floating save button first.
        QTest::qWait(20);
        scrolledBefore = bar->value();
    }

    turnWheelDown(combo);
    QTest::qWait(50);

    if (focusedFirst) {
        // With the focus on it: the wheel steps to the next entry, the page stays.
        QCOMPARE(combo->currentIndex(), indexBefore + 1);
        QVERIFY(chosen(choice) != before);
        QCOMPARE(bar->value(), scrolledBefore);
        return;
    }
    QCOMPARE(combo->currentIndex(), indexBefore);
    QCOMPARE(chosen(choice), before);
    QVERIFY2(bar->value() > scrolledBefore, "the page scrolled");
}

QTEST_MAIN(PageComboBoxTest)
#include "tst_page_combo_box.moc"
