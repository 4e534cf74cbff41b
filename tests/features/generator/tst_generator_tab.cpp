/*
 * Checks the generator tab's create-item button from a running shell fixture. The test fills the
 * providers' generator tab and editor page factories, unlocks, switches to the generator tab and
 * presses the button. The editor must open as a new credential whose password input holds the
 * generated password in clear, with no vault reload yet. Leaving with Escape must then reload the
 * list exactly once.
 */
#include "features/editor/AddItemScreen.h"
#include "features/generator/GeneratorTab.h"
#include "features/home/MainScreen.h"
#include "state/AppProviders.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/Navigator.h"
#include "ui/PasswordGeneratorSheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The generator tab's create-item button: the editor it reaches through the providers' editor
// page opens a new login holding the password, and the list reloads however it closes.
class GeneratorTabTest : public QObject {
    Q_OBJECT

private slots:
    void createItemOpensTheEditorWithThePassword();
};

void GeneratorTabTest::createItemOpensTheEditorWithThePassword()
{
    ShellFixture f;
    f.start(false);
    // Both factories are installed before the unlock that brings up the main screen.
    f.providers->generatorTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new GeneratorTab(p, parent);
    };
    // As the composition root fills it.
    f.providers->itemEditorPage = [](AppProviders &p, const AppProviders::ItemEditorRequest &request,
                                     QWidget *parent) -> QWidget * {
        auto *editor = new AddItemScreen(
            p, AddItemArgs{request.item, request.categoryType, request.templateEntry, request.initialPassword}, parent);
        // start() is deferred to the event loop, so the editor starts after it has been returned
        // and pushed. This is why its password input is awaited with QTRY.
        QTimer::singleShot(0, editor, &AddItemScreen::start);
        return editor;
    };
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTRY_VERIFY(f.screen<MainScreen>());
    MainScreen *shell = f.screen<MainScreen>();
    shell->selectTab(MainScreen::kGeneratorTab);
    auto *tab = qobject_cast<GeneratorTab *>(shell->tabScreen(MainScreen::kGeneratorTab));
    QVERIFY(tab);
    const QString password = tab->sheet()->password();
    QVERIFY(!password.isEmpty());
    // Baseline of the vault refresh counter: it must be unchanged while the editor is open and one
    // higher after closing it.
    const int refreshes = f.providers->vaultRefresh().state();

    QTest::mouseClick(tab->sheet()->createItemButton(), Qt::LeftButton);
    Navigator *navigator = f.root->rootNavigator();
    QTRY_VERIFY(qobject_cast<AddItemScreen *>(navigator->top()));
    auto *editor = qobject_cast<AddItemScreen *>(navigator->top());
    QTRY_VERIFY(editor->input(QStringLiteral("password")));
    QVERIFY(!editor->model()->isExisting());
    QCOMPARE(editor->model()->selectedCategoryType(), QStringLiteral("credential"));
    // The generated password, in clear.
    QCOMPARE(editor->input(QStringLiteral("password"))->text(), password);
    // Normal echo mode means the password is shown in clear, not masked.
    QCOMPARE(editor->input(QStringLiteral("password"))->echoMode(), QLineEdit::Normal);
    QCOMPARE(f.providers->vaultRefresh().state(), refreshes);

    // Back without saving: the list is still told to reload, once.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_COMPARE(navigator->depth(), 1);
    QCOMPARE(f.providers->vaultRefresh().state(), refreshes + 1);
}

QTEST_MAIN(GeneratorTabTest)
#include "tst_generator_tab.moc"
