#include "features/vault/VaultItemActions.h"
#include "features/vault/VaultScreen.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "services/vault/CryptoService.h"
#include "support/FakeShareSheet.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/MemoryVaultItemSource.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordInputPage.h"
#include "ui/SnackBarHost.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The unlocked shell whose vault tab lists the items of an in-memory source.
struct VaultFixture {
    // Declared before the shell, which refers to them until it goes.
    FakeShareSheet shareSheet;
    QStringList checkedPasswords;
    ShellFixture shell;
    MemoryVaultItemSource *source = new MemoryVaultItemSource;
    VaultScreen *vault = nullptr;

    VaultFixture()
    {
        source->add("1", "Alpha", "Work", "credential", "ann", "first secret");
        source->add("2", "Bravo", "Personal", "credential", "bob", "second secret");
        source->add("3", "Charlie", "Finance", "credential", "cid", "third secret");
        shell.verifyMasterPassword = [this](QString password) -> QCoro::Task<bool> {
            checkedPasswords << password;
            co_return password == shell.vault.password;
        };
        shell.start(false, QSize(900, 700), false);
        shell.providers->shareSheet = &shareSheet;
        MemoryVaultItemSource *items = source;
        shell.providers->vaultTab = [items](AppProviders &p, QWidget *parent) -> QWidget * {
            return new VaultScreen(p, std::unique_ptr<VaultItemSource>(items), parent);
        };
        (void)QTest::qWaitFor([this] { return shell.providers->auth().state() != AuthState::initial; });
        TaskRunner::run(shell.providers->auth().unlockWithPassword(shell.vault.password));
        (void)QTest::qWaitFor([this] { return (vault = shell.root->findChild<VaultScreen *>()) != nullptr; });
        if (!vault)
            return;
        (void)QTest::qWaitFor([this] { return vault->model().body() == VaultScreenModel::Body::list; });
        // Shortcuts answer only in the active window.
        shell.root->activateWindow();
        (void)QTest::qWaitForWindowActive(shell.root.get());
        vault->setFocus();
    }

    const AppLocalizations &l() const { return *AppLocalizations::of(vault); }
    int visibleCount() const { return int(vault->model().visibleRows().size()); }
    QString snack() const { return shell.root->snackBars()->currentMessage(); }

    QPushButton *button(const QString &label) const
    {
        for (QPushButton *b : shell.root->findChildren<QPushButton *>()) {
            if (b->text() == label && b->isVisible())
                return b;
        }
        return nullptr;
    }
};

} // namespace

// The vault tab as the user drives it: search keys, reloads, failing deletes and the share
// prompt.
class VaultScreenTest : public QObject {
    Q_OBJECT

private slots:
    void ctrlFOpensSearchAndEscapeClosesIt();
    void aVaultRefreshReloadsTheList();
    void deleteSaysWhetherItWorked_data();
    void deleteSaysWhetherItWorked();
    void shareChecksThePasswordWithoutUnlocking_data();
    void shareChecksThePasswordWithoutUnlocking();
};

void VaultScreenTest::ctrlFOpensSearchAndEscapeClosesIt()
{
    VaultFixture f;
    QVERIFY(f.vault);
    QCOMPARE(f.visibleCount(), 3);
    QTest::keyClick(f.vault, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.vault->model().isSearching());
    QTRY_VERIFY(f.vault->searchField()->hasFocus());
    QTest::keyClicks(f.vault->searchField(), QStringLiteral("BRA"));
    QTRY_COMPARE(f.visibleCount(), 1);
    QTest::keyClicks(f.vault->searchField(), QStringLiteral("x"));
    QTRY_COMPARE(f.vault->messageText(), f.l().uiNoSearchResults());
    QTest::keyClick(f.vault->searchField(), Qt::Key_Escape);
    QVERIFY(!f.vault->model().isSearching());
    QVERIFY(f.vault->searchField()->text().isEmpty());
    QTRY_COMPARE(f.visibleCount(), 3);
    // Escape with no search open leaves the list as it is.
    QTest::keyClick(f.vault, Qt::Key_Escape);
    QVERIFY(!f.vault->model().isSearching());
    QCOMPARE(f.visibleCount(), 3);
}

void VaultScreenTest::aVaultRefreshReloadsTheList()
{
    VaultFixture f;
    QVERIFY(f.vault);
    const int loads = f.source->loads;
    f.source->add("4", "Delta");
    f.shell.providers->vaultRefresh().increment();
    QTRY_COMPARE(f.visibleCount(), 4);
    QCOMPARE(f.source->loads, loads + 1);
}

void VaultScreenTest::deleteSaysWhetherItWorked_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("written") << false;
    QTest::newRow("store refuses") << true;
}

void VaultScreenTest::deleteSaysWhetherItWorked()
{
    QFETCH(bool, fails);
    VaultFixture f;
    QVERIFY(f.vault);
    f.source->failDeletes = fails;
    VaultItem bravo = f.source->entries[1].item;
    f.vault->actions().run(QStringLiteral("delete"), bravo);
    QPushButton *confirm = nullptr;
    QTRY_VERIFY((confirm = f.button(f.l().delete_())) != nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    if (fails) {
        QTRY_VERIFY(f.snack().startsWith(f.l().error()));
        QVERIFY(f.snack().contains(QStringLiteral("the database is locked")));
        QTest::qWait(50);
        QCOMPARE(f.visibleCount(), 3); // the card stays: the item is still there
    } else {
        QTRY_COMPARE(f.snack(), f.l().itemDeleted());
        QTRY_COMPARE(f.visibleCount(), 2);
        QCOMPARE(f.source->deleted, QStringList{"2"});
    }
}

void VaultScreenTest::shareChecksThePasswordWithoutUnlocking_data()
{
    QTest::addColumn<bool>("right");
    QTest::newRow("master password") << true;
    QTest::newRow("wrong password") << false;
}

void VaultScreenTest::shareChecksThePasswordWithoutUnlocking()
{
    QFETCH(bool, right);
    // A real key hierarchy over an in-memory keychain, so the payload can be decrypted and
    // any keychain write would show.
    InMemorySecureStore keychain;
    InMemoryPreferences preferences;
    CryptoService::install(keychain, preferences);
    TaskRunner::run(CryptoService::setupMasterPassword(QStringLiteral("correct horse")));
    VaultFixture f;
    QVERIFY(f.vault);
    VaultItem item = f.source->entries[0].item;
    item.encryptedPayload =
        TaskRunner::run(CryptoService::encrypt(QStringLiteral(R"({"username":"ann","password":"first secret"})")));
    const int unlocks = f.shell.vault.unlockCalls;
    const int writes = keychain.writeCount();
    const QMap<QString, QString> before = keychain.entries();
    const QString typed = right ? f.shell.vault.password : QStringLiteral("not it at all");
    f.vault->actions().run(QStringLiteral("share"), item);
    PasswordInputPage *page = nullptr;
    QTRY_VERIFY((page = f.shell.root->findChild<PasswordInputPage *>()) != nullptr);
    QTest::keyClicks(page->passwordField()->edit(), typed);
    page->submit();
    QTRY_COMPARE(f.checkedPasswords, QStringList{typed});
    if (right) {
        QTRY_COMPARE(f.shareSheet.texts.size(), 1);
        QVERIFY(f.shareSheet.texts[0].text.contains(QStringLiteral("first secret")));
    } else {
        QTRY_COMPARE(f.snack(), f.l().incorrectPasswordError());
        QCOMPARE(f.shareSheet.texts.size(), 0);
    }
    // The check is the key hierarchy's verification: nothing was unlocked again or written.
    QCOMPARE(f.shell.vault.unlockCalls, unlocks);
    QCOMPARE(keychain.writeCount(), writes);
    QCOMPARE(keychain.entries(), before);
}

QTEST_MAIN(VaultScreenTest)
#include "tst_vault_screen.moc"
