/*
 * Drives the whole app from first set-up to a saved login and back through its real root view,
 * with fake clock, clipboard, settings and lifecycle around the real key hierarchy and a SQLCipher
 * store in a temporary directory. Set-up runs through the auth screen, the recovery key screen and
 * its confirm button, then a login is typed into the editor and saved with Ctrl+S. After a lock
 * and an unlock by password, the stored item is read from the database and reopened, and its
 * fields must come back unchanged. CryptoService is used through static calls, so it is locked at
 * the start and at the end.
 */
#include "DrennvaleApp.h"
#include "features/auth/AuthScreen.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/editor/AddItemScreen.h"
#include "features/home/MainScreen.h"
#include "l10n/AppLocalizations.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"
#include "ui/Navigator.h"
#include "ui/PasswordFieldBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// From set-up to a stored login and back after a lock, through the real root view, key
// hierarchy and SQLCipher store.
class EditorRoadTest : public QObject {
    Q_OBJECT

private slots:
    void createLoginLockUnlockAndReopen();
};

namespace {

// Searches every descendant of root and returns the first push button that has this exact text and
// is visible, or nullptr when there is none.
QPushButton *visibleButton(QWidget *root, const QString &label)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == label && button->isVisible())
            return button;
    return nullptr;
}

} // namespace

void EditorRoadTest::createLoginLockUnlockAndReopen()
{
    // The same password is typed twice at set-up and again at unlock, so the unlock only passes if
    // set-up stored this value.
    const QString password = QStringLiteral("river stone lantern 9");
    InMemorySecureStore store;
    InMemoryPreferences preferences;
    CryptoVaultAccess vault;
    FakeShellSettings settings;
    settings.language = QStringLiteral("en");
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    QTemporaryDir dir;
    // Called before the database service is constructed on the next line.
    SqlCipherDatabaseService::initializeSqlCipher();
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    // The static crypto state is locked before install so that the run begins from a locked vault.
    CryptoService::lock();
    CryptoService::install(store, preferences, nullptr);
    // The item store is set apart from the other dependencies so that items saved through the
    // editor go into the SQLCipher database in the temporary directory, which the test reads
    // directly later.
    AppProviders::Dependencies deps{
        preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }};
    deps.itemStore = &database;
    AppProviders providers(deps);
    DrennvaleApp root(providers);
    root.resize(900, 800);
    root.show();
    // Set-up is only requested once auth has left its initial state, with up to 10 s allowed for
    // that.
    QTRY_VERIFY_WITH_TIMEOUT(providers.auth().state() != AuthState::initial, 10000);
    providers.auth().showSetup();
    QTRY_VERIFY(qobject_cast<AuthScreen *>(root.firstScreen()));
    auto *auth = qobject_cast<AuthScreen *>(root.firstScreen());
    QTest::keyClicks(auth->passwordField()->edit(), password);
    QTest::keyClicks(auth->confirmField()->edit(), password);
    QTest::mouseClick(auth->mainButton(), Qt::LeftButton);
    // Waits up to 60 s for the recovery key screen, which only appears once set-up has finished.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RecoveryKeyDisplayScreen *>(root.firstScreen()), 60000);
    auto *recovery = qobject_cast<RecoveryKeyDisplayScreen *>(root.firstScreen());
    recovery->reveal();
    recovery->pressConfirm();
    const AppLocalizations *l = AppLocalizations::of(&root);
    QTest::mouseClick(visibleButton(&root, l->iHaveSavedIt()), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainScreen *>(root.firstScreen()), 10000);

    // A new login, typed into the editor and saved with Ctrl+S.
    std::optional<QVariant> result;
    auto *editor = new AddItemScreen(providers, AddItemArgs{});
    // value_or(false) records a pop that carries no result as false, so has_value becomes true
    // either way, and the later comparison with true tells a save apart from a dismissal.
    root.rootNavigator()->push(editor, [&](std::optional<QVariant> r) { result = r.value_or(QVariant(false)); });
    editor->start();
    QTest::keyClicks(editor->input(QStringLiteral("__title")), QStringLiteral("Shop"));
    QTest::keyClicks(editor->input(QStringLiteral("username")), QStringLiteral("ann@example.org"));
    QTest::keyClicks(editor->input(QStringLiteral("password")), QStringLiteral("Pa55 word!"));
    // Ctrl+S is sent to the focused password input rather than to a button.
    QTest::keyClick(editor->input(QStringLiteral("password")), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QCOMPARE(result->toBool(), true);

    providers.auth().lock(true);
    QVERIFY(!CryptoService::isUnlocked());
    QTRY_VERIFY(qobject_cast<AuthScreen *>(root.firstScreen()));
    auth = qobject_cast<AuthScreen *>(root.firstScreen());
    // The password is set directly, and Return submits the unlock form.
    auth->passwordField()->edit()->setText(password);
    QTest::keyClick(auth->passwordField()->edit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainScreen *>(root.firstScreen()), 60000);

    // Reads through the database rather than the UI: exactly one item must have been stored.
    const QList<VaultItem> items = TaskRunner::run(database.getAllVaultItems());
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().title, QStringLiteral("Shop"));
    AddItemArgs args;
    args.item = items.first();
    // Opening with args.item set reopens the existing item, and it is pushed without a result
    // callback.
    auto *reopened = new AddItemScreen(providers, args);
    root.rootNavigator()->push(reopened);
    reopened->start();
    // The null check on input() comes before text() in the && chain, because the input may not
    // exist until loading ends.
    QTRY_VERIFY(!reopened->model()->isLoading() && reopened->input(QStringLiteral("username")) &&
                reopened->input(QStringLiteral("username"))->text() == QStringLiteral("ann@example.org"));
    QCOMPARE(reopened->input(QStringLiteral("password"))->text(), QStringLiteral("Pa55 word!"));
    QCOMPARE(reopened->input(QStringLiteral("__title"))->text(), QStringLiteral("Shop"));
    QVERIFY(!reopened->showsBanner());
    QVERIFY(reopened->saveButton()->isEnabled());
    // Escape pops the editor, which brings the navigator back to the main screen alone at depth 1.
    QTest::keyClick(reopened, Qt::Key_Escape);
    QTRY_COMPARE(root.rootNavigator()->depth(), 1);
    CryptoService::lock();
}

QTEST_MAIN(EditorRoadTest)
#include "tst_editor_road.moc"
