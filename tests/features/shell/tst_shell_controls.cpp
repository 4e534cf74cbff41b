/*
 * Checks that every visible icon-only button on the shell's screens carries both a tooltip and an
 * accessible name, in English and Arabic, from onboarding through to the editors and prompts of
 * the open vault. It also checks that switching tabs leaves no focus on a hidden tab's item, and
 * that Escape on the forgot-password page closes the store sheet before it leaves the page. Each
 * scene is reached by driving the ShellFixture's auth provider, navigator and overlay, then
 * waiting briefly so the new widgets are shown. isIconOnly filters the buttons and
 * unnamedIconButtons turns each gap into a line of text. The tests collect those lines across
 * scenes and check them once at the end.
 */
#include "features/editor/AddItemModel.h"
#include "features/editor/AddItemScreen.h"
#include "features/generator/GeneratorTab.h"
#include "features/home/MainScreen.h"
#include "features/home/NavItem.h"
#include "features/recovery/ForgotPasswordModel.h"
#include "features/recovery/ForgotPasswordScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/templates/TemplatePickerSheet.h"
#include "features/vault/VaultScreen.h"
#include "services/items/PasskeyService.h"
#include "state/AuthNotifier.h"
#include "support/MemoryVaultItemSource.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/KitButton.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordInputPage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// A coroutine that completes at once with 0; the forgot-password model receives it as its restore
// step.
QCoro::Task<int> noRestore()
{
    co_return 0;
}

// Completes at once; SettingsScreen receives it twice, and noFlag once, so the tab can be built
// with no real work behind it.
QCoro::Task<void> noKey()
{
    co_return;
}

QCoro::Task<void> noFlag(bool)
{
    co_return;
}

// A button the user sees that shows an icon and no label.
bool isIconOnly(const QAbstractButton *button)
{
    // Hidden buttons are skipped, and so are buttons with visible text, because the text already
    // names them.
    if (!button->isVisible() || !button->text().isEmpty())
        return false;
    // A KitButton counts as icon-only by its icon name rather than by its QIcon.
    if (const auto *kit = qobject_cast<const KitButton *>(button))
        return !kit->iconName().isEmpty();
    // Other QAbstractButton kinds, such as check boxes, count only if they are push or tool
    // buttons with a non-null icon.
    return (qobject_cast<const QPushButton *>(button) || qobject_cast<const QToolButton *>(button)) &&
           !button->icon().isNull();
}

// Every icon-only button shown in the window, with what it lacks.
QStringList unnamedIconButtons(QWidget *root, const QString &scene)
{
    QStringList faults;
    // findChildren searches recursively, so buttons in sheets and pushed pages parented under the
    // root are scanned too.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!isIconOnly(button))
            continue;
        // The scene, the button's class, its objectName (which may be empty) and its parent's
        // class are joined, so a failure can be traced to a widget.
        const QString where = scene + QStringLiteral(": ") + QString::fromLatin1(button->metaObject()->className()) +
                              QLatin1Char(' ') + button->objectName() + QStringLiteral(" in ") +
                              QString::fromLatin1(button->parentWidget()->metaObject()->className());
        // Each missing property adds its own line, so a button lacking both adds two.
        if (button->toolTip().isEmpty())
            faults << where + QStringLiteral(" has no tooltip");
        if (button->accessibleName().isEmpty())
            faults << where + QStringLiteral(" has no accessible name");
    }
    // An empty list means the scene passed.
    return faults;
}

// Builds the model on the fixture's auth provider and vault. The restore callback returns
// noRestore(), and the two other callbacks always answer true and false.
std::shared_ptr<ForgotPasswordModel> forgotPasswordModel(ShellFixture &f)
{
    return std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
        f.providers->auth(), f.vault, [](CloudProvider, QString, QString) { return noRestore(); },
        [](CloudProvider) { return true; }, [] { return false; }});
}

} // namespace

// The shell's controls as keyboard and screen-reader users meet them.
class ShellControlsTest : public QObject {
    Q_OBJECT

private slots:
    void iconOnlyButtonsAreNamedOnTheWayIn_data();
    void iconOnlyButtonsAreNamedOnTheWayIn();
    void iconOnlyButtonsAreNamedInTheOpenVault_data();
    void iconOnlyButtonsAreNamedInTheOpenVault();
    void switchingTabsLeavesNoRingOnAHiddenTabsItem();
    void escapeLeavesTheForgotPasswordPage();
};

// QtTest runs this data function first and then runs the test once for each row.
void ShellControlsTest::iconOnlyButtonsAreNamedOnTheWayIn_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("ar") << QStringLiteral("ar");
}

void ShellControlsTest::iconOnlyButtonsAreNamedOnTheWayIn()
{
    QFETCH(QString, language);
    // Faults from both fixtures are gathered and checked once, so a single run lists every unnamed
    // button rather than stopping at the first.
    QStringList faults;
    {
        // The first fixture is started with true and walks onboarding, password creation and the
        // recovery key. Its block ends before the second fixture is made.
        ShellFixture f;
        f.settings.language = language;
        f.start(true);
        faults << unnamedIconButtons(f.root.get(), QStringLiteral("onboarding"));
        f.providers->auth().showSetup();
        QTest::qWait(50);
        faults << unnamedIconButtons(f.root.get(), QStringLiteral("create password"));
        // TaskRunner runs set-up to completion before the recovery-key scene is scanned.
        TaskRunner::run(f.providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
        QTest::qWait(50);
        faults << unnamedIconButtons(f.root.get(), QStringLiteral("recovery key"));
    }
    {
        ShellFixture f;
        f.settings.language = language;
        // Started with false, the shell opens on the unlock screen.
        f.start(false);
        faults << unnamedIconButtons(f.root.get(), QStringLiteral("unlock"));
        auto *page = new ForgotPasswordScreen(*f.providers, forgotPasswordModel(f));
        f.root->rootNavigator()->push(page);
        QTest::qWait(50);
        faults << unnamedIconButtons(f.root.get(), QStringLiteral("forgot password"));
        // The fields are filled with real key events before the cloud button is pressed, so the
        // sheet opens over a completed form.
        QTest::keyClicks(page->recoveryKeyField()->edit(), QStringLiteral("ABCD-EFGH-JKLM-NPQR"));
        QTest::keyClicks(page->newPasswordField()->edit(), QStringLiteral("new harbour 42"));
        QTest::keyClicks(page->confirmField()->edit(), QStringLiteral("new harbour 42"));
        page->cloudButton()->click();
        QTest::qWait(50);
        // If no sheet opened, QVERIFY returns at once, and the faults gathered so far are not
        // reported.
        QVERIFY(page->storeSheet());
        faults << unnamedIconButtons(f.root.get(), QStringLiteral("store sheet"));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void ShellControlsTest::iconOnlyButtonsAreNamedInTheOpenVault_data()
{
    // Reuses the same language rows.
    iconOnlyButtonsAreNamedOnTheWayIn_data();
}

void ShellControlsTest::iconOnlyButtonsAreNamedInTheOpenVault()
{
    QFETCH(QString, language);
    ShellFixture f;
    f.settings.language = language;
    // Two items in two folders give the vault list rows to scan. The raw pointer is handed to the
    // VaultScreen as a unique_ptr inside the factory.
    auto *source = new MemoryVaultItemSource;
    source->add("1", "Shop", "Personal", "credential", "ann@example.org", "sunflower");
    source->add("2", "Bank", "Finance", "credential", "ann", "sunflower");
    f.start(false);
    // The tab factories are replaced before unlockWithPassword, so the main screen built on unlock
    // uses these tabs.
    f.providers->vaultTab = [source](AppProviders &p, QWidget *parent) -> QWidget * {
        return new VaultScreen(p, std::unique_ptr<VaultItemSource>(source), parent);
    };
    f.providers->generatorTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new GeneratorTab(p, parent);
    };
    f.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new SettingsScreen(p, {&noKey, &noKey, &noFlag}, {}, parent);
    };
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTest::qWait(100);
    QStringList faults;
    auto *vault = f.root->findChild<VaultScreen *>();
    // Without a VaultScreen, the later calls through the vault pointer cannot run.
    QVERIFY(vault);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("vault list"));
    vault->openFilterSheet();
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("filter sheet"));
    // Modals are dismissed between scenes, so each scan sees the buttons of one sheet only.
    f.root->overlay()->dismissAllModals();
    vault->openHealthReport();
    QTest::qWait(100);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("health report"));
    f.root->overlay()->dismissAllModals();
    // The picker's result is ignored; only its buttons are scanned.
    TemplatePickerSheet::show(vault, f.providers->templates(), [](std::optional<TemplatePickerResult>) {});
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("template picker"));
    f.root->overlay()->dismissAllModals();

    auto *shell = f.root->findChild<MainScreen *>();
    // By the scene names, tab 1 is the generator and tab 2 is settings. Tab 0 is selected again so
    // the editors are pushed over the vault.
    shell->selectTab(1);
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("generator tab"));
    shell->selectTab(2);
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("settings"));
    shell->selectTab(0);

    AddItemScreen *login = f.pushEditor(AddItemArgs{});
    // Adding a custom field puts that field's row, and its buttons, into the login editor's scan.
    login->model()->addCustomField();
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("login editor"));
    // If no GenerateButton is found, nothing is clicked, and the generator-sheet scan covers the
    // editor again.
    if (auto *generate = login->findChild<QPushButton *>(QStringLiteral("GenerateButton")))
        generate->click();
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("generator sheet"));
    f.root->overlay()->dismissAllModals();
    f.root->rootNavigator()->pop();

    // A template with a text field and a password field. Its seed is filled and a passkey is
    // attached, so the template editor is scanned with those parts in place.
    PasswordTemplate shop;
    shop.id = QStringLiteral("examplehub");
    shop.categoryId = QStringLiteral("development");
    shop.name = QStringLiteral("ExampleHub");
    shop.fields = {{QStringLiteral("field_username"), QStringLiteral("text")},
                   {QStringLiteral("field_totp_seed"), QStringLiteral("password"), true}};
    AddItemArgs fromTemplate;
    fromTemplate.templ = shop;
    AddItemScreen *templ = f.pushEditor(fromTemplate);
    // input() may return null; in that case the seed is left empty.
    if (QLineEdit *seed = templ->input(QStringLiteral("field_totp_seed")))
        QTest::keyClicks(seed, QStringLiteral("JBSWY3DPEHPK3PXP"));
    templ->model()->setPasskey(PasskeyService::createPasskey(QStringLiteral("examplehub.test"),
                                                             QStringLiteral("ExampleHub"), QStringLiteral("ann")));
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("template editor"));
    f.root->rootNavigator()->pop();

    // The prompt's callback ignores its answer; the page is pushed only so its buttons can be
    // scanned.
    PasswordInputPage::push(vault, QStringLiteral("Export"), QStringLiteral("A password"), true,
                            [](std::optional<QString>) {});
    QTest::qWait(50);
    faults << unnamedIconButtons(f.root.get(), QStringLiteral("password prompt"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Hiding the focused page hands the focus to the next widget in the chain: it must not be left
// on the item of a tab that is not shown, where it draws its ring.
void ShellControlsTest::switchingTabsLeavesNoRingOnAHiddenTabsItem()
{
    ShellFixture f;
    // Set-up is skipped, and the vault is unlocked with its own password to reach the main screen.
    f.start(false);
    f.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new SettingsScreen(p, {&noKey, &noKey, &noFlag}, {}, parent);
    };
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    // QWidget::hasFocus is true only in the active window, so the window must be active before any
    // focus check means anything.
    f.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
    auto *shell = f.screen<MainScreen>();
    QVERIFY(shell);
    // Tabs 0 to 2 are checked. Only the shown tab's item may hold focus; e.g. with 2 shown, items
    // 0 and 1 must not.
    const auto noRingElsewhere = [shell](int shown) {
        for (int i = 0; i < 3; ++i) {
            if (i != shown && shell->navItem(i)->hasFocus())
                return false;
        }
        return true;
    };
    // With the mouse, from the vault's own focus.
    QTest::mouseClick(shell->navItem(2), Qt::LeftButton);
    QCOMPARE(shell->selectedIndex(), 2);
    QVERIFY(noRingElsewhere(2));
    QTest::mouseClick(shell->navItem(0), Qt::LeftButton);
    QCOMPARE(shell->selectedIndex(), 0);
    QVERIFY(noRingElsewhere(0));
    // The vault's item reached with the keyboard, then another tab clicked.
    shell->navItem(0)->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(shell->navItem(2), Qt::LeftButton);
    QCOMPARE(shell->selectedIndex(), 2);
    QVERIFY(noRingElsewhere(2));
    // An item chosen with the keyboard keeps its ring.
    shell->navItem(0)->setFocus(Qt::TabFocusReason);
    // Return on a focused item selects it, and because the item was reached by keyboard it keeps
    // the focus.
    QTest::keyClick(shell->navItem(0), Qt::Key_Return);
    QCOMPARE(shell->selectedIndex(), 0);
    QVERIFY(shell->navItem(0)->hasFocus());
}

void ShellControlsTest::escapeLeavesTheForgotPasswordPage()
{
    ShellFixture f;
    f.start(false);
    f.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
    Navigator *navigator = f.root->rootNavigator();
    // The depth is recorded before the push, so after the push it is depth + 1 and after leaving
    // it is depth again.
    const int depth = navigator->depth();
    auto *page = new ForgotPasswordScreen(*f.providers, forgotPasswordModel(f));
    navigator->push(page);
    QTest::qWait(50);
    QTest::keyClicks(page->recoveryKeyField()->edit(), QStringLiteral("ABCD-EFGH-JKLM-NPQR"));
    QTest::keyClicks(page->newPasswordField()->edit(), QStringLiteral("new harbour 42"));
    QTest::keyClicks(page->confirmField()->edit(), QStringLiteral("new harbour 42"));
    // With the store sheet open, Escape closes the sheet only.
    page->cloudButton()->click();
    QTest::qWait(50);
    QVERIFY(page->storeSheet());
    // The key goes to whichever widget holds focus, as a user's key would, with the sheet as the
    // fallback.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page->storeSheet(), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(!page->storeSheet());
    // The sheet closed but the page is still on the stack.
    QCOMPARE(navigator->depth(), depth + 1);
    // From a field of the page, Escape goes back.
    page->confirmField()->edit()->setFocus();
    QTest::keyClick(page->confirmField()->edit(), Qt::Key_Escape);
    // QTRY_COMPARE polls, since the pop may finish after the key event returns.
    QTRY_COMPARE(navigator->depth(), depth);
}

QTEST_MAIN(ShellControlsTest)
#include "tst_shell_controls.moc"
