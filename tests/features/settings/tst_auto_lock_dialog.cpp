#include "core/DebugLog.h"
#include "features/home/MainScreen.h"
#include "features/settings/SettingsRow.h"
#include "features/settings/SettingsScreen.h"
#include "l10n/AppLocalizations.h"
#include "state/AutoLockNotifier.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/ChoiceRow.h"
#include "ui/OverlayHost.h"

#include <QLabel>
#include <QTest>

namespace {

QCoro::Task<void> noBiometricKey()
{
    co_return;
}

QCoro::Task<void> noBiometricFlag(bool)
{
    co_return;
}

// The open shell on its settings tab, in a language and at a width.
struct SettingsShell {
    ShellFixture shell;
    SettingsScreen *settings = nullptr;

    SettingsShell(const QString &language, int width)
    {
        shell.settings.language = language;
        shell.start(false, QSize(width, 640));
        shell.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
            return new SettingsScreen(p, {&noBiometricKey, &noBiometricKey, &noBiometricFlag}, {}, parent);
        };
        TaskRunner::run(shell.providers->auth().unlockWithPassword(shell.vault.password));
        (void)QTest::qWaitFor([this] { return shell.screen<MainScreen>() != nullptr; });
        if (MainScreen *main = shell.screen<MainScreen>()) {
            main->selectTab(2);
            settings = qobject_cast<SettingsScreen *>(main->tabScreen(2));
        }
    }

    // Opens the dialog with a click on its row and returns its options, top to bottom.
    QList<ChoiceRow *> openDialog()
    {
        const auto l = lookupAppLocalizations(shell.providers->locale().state());
        SettingsRow *row = settings->row(l->autoLockTitle());
        if (!row)
            return {};
        row->ensurePolished();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        if (!QTest::qWaitFor([this] { return shell.root->overlay()->modalCount() == 1; }))
            return {};
        QTest::qWait(50);
        QList<ChoiceRow *> rows = shell.root->findChildren<ChoiceRow *>();
        std::sort(rows.begin(), rows.end(), [this](ChoiceRow *a, ChoiceRow *b) {
            return a->mapTo(shell.root.get(), QPoint()).y() < b->mapTo(shell.root.get(), QPoint()).y();
        });
        return rows;
    }
};

} // namespace

// The auto-lock choice as the user meets it: one option per row, each label whole in every
// language, the current one marked, a click choosing.
class AutoLockDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void eachOptionIsARowWithItsWholeLabel_data();
    void eachOptionIsARowWithItsWholeLabel();
};

void AutoLockDialogTest::eachOptionIsARowWithItsWholeLabel_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    for (const char *language : {"en", "de", "ar", "ur", "ja"})
        QTest::addRow("%s, 420", language) << QString::fromLatin1(language) << 420;
    QTest::newRow("de, 960") << "de" << 960;
}

void AutoLockDialogTest::eachOptionIsARowWithItsWholeLabel()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    SettingsShell f(language, width);
    QVERIFY(f.settings);
    const auto l = lookupAppLocalizations(language);
    QCOMPARE(f.shell.providers->autoLockMinutes().state(), 5);

    QList<ChoiceRow *> rows = f.openDialog();
    QCOMPARE(rows.size(), 5);
    const QStringList labels{l->autoLockAfterMinutes(1), l->autoLockAfterMinutes(5), l->autoLockAfterMinutes(15),
                             l->autoLockAfterMinutes(30), l->autoLockNever()};
    const QRect window = f.shell.root->rect();
    int previousBottom = -1;
    for (int i = 0; i < rows.size(); ++i) {
        ChoiceRow *row = rows[i];
        QCOMPARE(row->label()->text(), labels[i]);
        QCOMPARE(row->isSelected(), i == 1);
        const QRect onWindow(row->mapTo(f.shell.root.get(), QPoint()), row->size());
        QVERIFY2(window.contains(onWindow), qPrintable(labels[i]));
        // Below the option before it, not beside it.
        QVERIFY(onWindow.top() >= previousBottom);
        previousBottom = onWindow.bottom();
        // The label is whole: as wide as its text or wrapped into the height it needs.
        QLabel *label = row->label();
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(labels[i]));
        QVERIFY2(label->fontMetrics().boundingRect(label->text()).width() <= label->width() ||
                     label->height() > label->fontMetrics().height(),
                 qPrintable(labels[i]));
    }

    QTest::mouseClick(rows[2], Qt::LeftButton, {}, rows[2]->rect().center());
    QTRY_COMPARE(f.shell.providers->autoLockMinutes().state(), 15);
    QTRY_COMPARE(f.shell.root->overlay()->modalCount(), 0);

    // Opened again, the new choice is the one marked; dismissing it keeps it.
    rows = f.openDialog();
    QCOMPARE(rows.size(), 5);
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i]->isSelected(), i == 2);
    // Escape from the option that has the keyboard dismisses the dialog.
    QTest::keyClick(rows[0], Qt::Key_Escape);
    QTRY_COMPARE(f.shell.root->overlay()->modalCount(), 0);
    QCOMPARE(f.shell.providers->autoLockMinutes().state(), 15);
}

QTEST_MAIN(AutoLockDialogTest)
#include "tst_auto_lock_dialog.moc"
