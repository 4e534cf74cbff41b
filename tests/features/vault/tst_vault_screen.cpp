/*
 * Drives the vault tab as a user would, through an unlocked shell. VaultFixture fills an in-memory
 * item source with three items and optional filler, and makes the shell build its vault tab as a
 * VaultScreen over that source. It then unlocks with the shell's own password and waits until the
 * screen shows its list and holds focus. Each test then presses keys, clicks, runs item actions,
 * switches the locale or resizes the window. It checks the screen's model, widget geometry,
 * tooltips, snack bar text, pixel colours, or the source's counters and flags. Each `_data` slot
 * supplies the languages, key sequences or failure flags for its test.
 */
#include "features/home/MainScreen.h"
#include "features/home/NavItem.h"
#include "features/vault/VaultCardList.h"
#include "features/vault/VaultItemActions.h"
#include "features/vault/VaultItemDelegate.h"
#include "features/vault/VaultScreen.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ToolkitLabels.h"
#include "services/vault/CryptoService.h"
#include "support/FakeShareSheet.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/MemoryVaultItemSource.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/DestructiveMenu.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordInputPage.h"
#include "ui/SnackBarHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// The unlocked shell whose vault tab lists the items of an in-memory source.
struct VaultFixture {
    // Declared before the shell, which refers to them until it goes.
    FakeShareSheet shareSheet;
    // Every password handed to the shell's master-password check, in order; the share test
    // compares it with what was typed.
    QStringList checkedPasswords;
    ShellFixture shell;
    // Handed to the VaultScreen inside a unique_ptr when the shell builds the vault tab. The
    // fixture keeps only this raw pointer, to read counters such as loads and deleted and to set
    // the failure flags.
    MemoryVaultItemSource *source = new MemoryVaultItemSource;
    // Stays null if the screen never appears; every test checks it before going on.
    VaultScreen *vault = nullptr;

    // moreItems adds filler titled "Zulu 00", "Zulu 01" and so on. The zero padding from arg(i, 2,
    // 10, '0') keeps title order equal to number order up to 99, and "Zulu" sorts after the three
    // named items.
    explicit VaultFixture(QSize size = QSize(900, 700), const QString &language = QStringLiteral("en"),
                          int moreItems = 0)
    {
        // Ids 1 to 3 are relied on below: entries[1] is Bravo with id "2", and the delete test
        // expects "2" in the deleted list.
        source->add("1", "Alpha", "Work", "credential", "ann", "first secret");
        source->add("2", "Bravo", "Personal", "credential", "bob", "second secret");
        source->add("3", "Charlie", "Finance", "credential", "cid", "third secret");
        for (int i = 0; i < moreItems; ++i)
            source->add(QStringLiteral("more-%1").arg(i), QStringLiteral("Zulu %1").arg(i, 2, 10, QLatin1Char('0')));
        shell.settings.language = language;
        // Records each attempt and succeeds only on an exact match with the shell vault's
        // password. The share test uses the record to see that the check ran.
        shell.verifyMasterPassword = [this](QString password) -> QCoro::Task<bool> {
            checkedPasswords << password;
            co_return password == shell.vault.password;
        };
        shell.start(false, size, false);
        // The share sheet and the vault tab factory are set before the unlock below, which is what
        // brings the vault tab into being.
        shell.providers->shareSheet = &shareSheet;
        // Copied to a local so the factory lambda captures the pointer itself rather than this.
        MemoryVaultItemSource *items = source;
        shell.providers->vaultTab = [items](AppProviders &p, QWidget *parent) -> QWidget * {
            return new VaultScreen(p, std::unique_ptr<VaultItemSource>(items), parent);
        };
        (void)QTest::qWaitFor([this] { return shell.providers->auth().state() != AuthState::initial; });
        // Unlocks with the shell vault's own password, so the unlock is expected to succeed.
        TaskRunner::run(shell.providers->auth().unlockWithPassword(shell.vault.password));
        (void)QTest::qWaitFor([this] { return (vault = shell.root->findChild<VaultScreen *>()) != nullptr; });
        if (!vault)
            return;
        (void)QTest::qWaitFor([this] { return vault->model().body() == VaultScreenModel::Body::list; });
        // Shortcuts answer only in the active window.
        shell.root->activateWindow();
        (void)QTest::qWaitForWindowActive(shell.root.get());
        // Key clicks sent to the screen, such as Ctrl+F, Escape and the paging keys, need it to
        // hold focus.
        vault->setFocus();
    }

    // Reads the localizations through the screen, so it gives the screen's current language and
    // may be called only once vault is set.
    const AppLocalizations &l() const { return *AppLocalizations::of(vault); }
    // Rows the model shows after its tag filter and search, not all loaded entries.
    int visibleCount() const { return int(vault->model().visibleRows().size()); }
    // Text of the message the root's snack bar host shows now.
    QString snack() const { return shell.root->snackBars()->currentMessage(); }

    // Searches everything under the shell's root and matches exact text. Hidden buttons with the
    // same label are skipped. It returns null when none is visible, which the tests use to assert
    // that a button is absent.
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
    // QtTest runs these slots in declaration order and fills each test's rows from the slot of the
    // same name plus `_data`.
    void ctrlFOpensSearchAndEscapeClosesIt();
    void aVaultRefreshReloadsTheList();
    void pagingKeysScrollTheList_data();
    void pagingKeysScrollTheList();
    void aMissingStoreIsSaidWithTheWaysBack_data();
    void aMissingStoreIsSaidWithTheWaysBack();
    void deleteSaysWhetherItWorked_data();
    void deleteSaysWhetherItWorked();
    void shareChecksThePasswordWithoutUnlocking_data();
    // QtTest pairs `_data` slots with their tests by name, so this declaration between the share
    // pair changes nothing.
    void deleteIsRedInTheMenuAndTheDialog();
    void shareChecksThePasswordWithoutUnlocking();
    void theLastCardsMenuIsClearOfTheAddButton_data();
    void theLastCardsMenuIsClearOfTheAddButton();
    void searchToggleSpeaksTheInterfaceLanguage_data();
    void searchToggleSpeaksTheInterfaceLanguage();
    void titleBarTipsFollowALanguageSwitch_data();
    void titleBarTipsFollowALanguageSwitch();
    void cardsAndTabsHoldTheirFacesLines_data();
    void cardsAndTabsHoldTheirFacesLines();
    void cardsThatFitOnlyWithoutTheRoomBelowSettle_data();
    void cardsThatFitOnlyWithoutTheRoomBelowSettle();
};

void VaultScreenTest::theLastCardsMenuIsClearOfTheAddButton_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    // Six rows, such as "ar, 420". Arabic and Urdu are right-to-left, and the two widths give a
    // narrow and a wide layout.
    for (const char *language : {"en", "ar", "ur"}) {
        QTest::addRow("%s, 420", language) << QString::fromLatin1(language) << 420;
        QTest::addRow("%s, 700", language) << QString::fromLatin1(language) << 700;
    }
}

void VaultScreenTest::theLastCardsMenuIsClearOfTheAddButton()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    // 3 fixed items plus 20 filler items make the 23 rows checked below, enough to need scrolling
    // at a height of 640.
    VaultFixture f(QSize(width, 640), language, 20);
    QVERIFY(f.vault);
    QListView *list = f.vault->listView();
    QTRY_COMPARE(f.visibleCount(), 23);
    // Only en, ar and ur appear in the data, so any language other than en means right-to-left
    // here.
    const bool rtl = language != QLatin1String("en");
    QCOMPARE(f.vault->isRightToLeft(), rtl);

    // The add button keeps to the lower trailing corner: lower left in a right-to-left language.
    const QRect add = f.vault->addButton()->geometry();
    // The button must sit within 100 pixels of the screen's bottom edge.
    QVERIFY(add.bottom() > f.vault->height() - 100);
    // Right-to-left puts it wholly in the left half; left-to-right puts it wholly in the right
    // half.
    QVERIFY(rtl ? add.right() < f.vault->width() / 2 : add.left() > f.vault->width() / 2);
    // It keeps clear of the list's scroll bar, which runs beside the centred cards.
    const QScrollBar *bar = list->verticalScrollBar();
    // A real range proves the list scrolls, so the scroll bar is in play for the overlap check.
    QVERIFY(bar->maximum() > bar->minimum());
    // The bar's rectangle is mapped into the screen's coordinates, the same ones as the add
    // button's geometry.
    const QRect track(bar->mapTo(f.vault, QPoint(0, 0)), bar->size());
    QVERIFY2(track.right() < add.left() || track.left() > add.right(),
             qPrintable(QStringLiteral("scroll bar %1..%2, add %3..%4")
                            .arg(track.left())
                            .arg(track.right())
                            .arg(add.left())
                            .arg(add.right())));

    // Processing events after the jump lets the scroll take effect before any row positions are
    // read.
    list->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(list->verticalScrollBar()->value() > 0);
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    const QRect row = list->visualRect(last);
    // menuRect is given the row rectangle in viewport coordinates and the layout direction. It is
    // mapped into the screen's coordinates only for the overlap check with the add button.
    const QRect menu = VaultItemDelegate::menuRect(row, rtl);
    const QRect menuOnScreen(list->viewport()->mapTo(f.vault, menu.topLeft()), menu.size());
    // The whole hit area must be inside the viewport, or the click below could miss it.
    QVERIFY(list->viewport()->rect().contains(menu));
    QVERIFY2(!menuOnScreen.intersects(add), qPrintable(QStringLiteral("menu %1,%2 add %3,%4")
                                                           .arg(menuOnScreen.x())
                                                           .arg(menuOnScreen.y())
                                                           .arg(add.x())
                                                           .arg(add.y())));
    // The card lies wholly above the bottom edge.
    QVERIFY(VaultItemDelegate::cardRect(row).bottom() < list->viewport()->height());

    // A real click on it opens the last item's menu, with copy and share.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, menu.center());
    QMenu *opened = nullptr;
    // The menu is looked for as a child of the screen and must also be showing.
    QTRY_VERIFY((opened = f.vault->findChild<QMenu *>()) && opened->isVisible());
    QStringList actions;
    // Actions are told apart by their data keys, not their texts, so the expected list holds for
    // every language.
    for (QAction *action : opened->actions())
        actions << action->data().toString();
    QCOMPARE(actions, (QStringList{"copy", "share", "delete"}));
    opened->close();
}

void VaultScreenTest::searchToggleSpeaksTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("close");
    // Each row gives the language and the toggle's expected tooltip before the search opens
    // ("search") and after it opens ("close").
    QTest::newRow("en") << "en"
                        << "Search"
                        << "Close";
    QTest::newRow("de") << "de"
                        << "Suchen"
                        << "Schließen";
    QTest::newRow("ar") << "ar"
                        << "بحث"
                        << "إغلاق";
    QTest::newRow("ja") << "ja"
                        << "検索"
                        << "閉じる";
}

void VaultScreenTest::searchToggleSpeaksTheInterfaceLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, search);
    QFETCH(QString, close);
    VaultFixture f(QSize(900, 700), language);
    QVERIFY(f.vault);
    // The toggle is found by object name, so the lookup does not depend on the language.
    auto *toggle = f.vault->findChild<QToolButton *>(QStringLiteral("SearchToggle"));
    QVERIFY(toggle);
    QCOMPARE(toggle->toolTip(), search);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(f.vault->model().isSearching());
    // Opening the search changes the toggle's tooltip from the search label to the close label.
    QCOMPARE(toggle->toolTip(), close);
}

void VaultScreenTest::titleBarTipsFollowALanguageSwitch_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("to German") << "de";
    QTest::newRow("to Arabic") << "ar";
    QTest::newRow("to Japanese") << "ja";
}

void VaultScreenTest::titleBarTipsFollowALanguageSwitch()
{
    QFETCH(QString, language);
    VaultFixture f;
    QVERIFY(f.vault);
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    QToolButton *health = nullptr;
    QToolButton *filter = nullptr;
    // The health and filter buttons are picked out by their English tooltips while the screen is
    // still in English. The same widget pointers are then checked after the switch.
    for (QToolButton *button : f.vault->findChildren<QToolButton *>()) {
        if (button->toolTip() == en->vaultHealthTooltip())
            health = button;
        else if (button->toolTip() == en->uiFilterAndSort())
            filter = button;
    }
    QVERIFY(health && filter);
    auto *search = f.vault->findChild<QToolButton *>(QStringLiteral("SearchToggle"));
    QVERIFY(search);
    // A QPointer turns null if the screen is destroyed, so the comparison below shows the screen
    // was kept and not rebuilt for the new language.
    QPointer<VaultScreen> sameScreen(f.vault);

    TaskRunner::run(f.shell.providers->locale().setLocale(language));

    // The same screen, its tips in the new language at once, without a search or a lock first.
    const auto now = lookupAppLocalizations(language);
    // Waits until the screen's own localizations report the new language before the button tips
    // are compared.
    QTRY_COMPARE(AppLocalizations::of(sameScreen)->vaultHealthTooltip(), now->vaultHealthTooltip());
    QCOMPARE(f.shell.root->findChild<VaultScreen *>(), sameScreen.data());
    QCOMPARE(health->toolTip(), now->vaultHealthTooltip());
    QCOMPARE(filter->toolTip(), now->uiFilterAndSort());
    // The search toggle's tip comes from ToolkitLabels, not from AppLocalizations.
    QCOMPARE(search->toolTip(), ToolkitLabels::searchFieldLabel(language));
}

void VaultScreenTest::cardsAndTabsHoldTheirFacesLines_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ur") << "ur";
    QTest::newRow("ja") << "ja";
}

void VaultScreenTest::cardsAndTabsHoldTheirFacesLines()
{
    QFETCH(QString, language);
    VaultFixture f(QSize(420, 640), language);
    QVERIFY(f.vault);
    QListView *list = f.vault->listView();
    QFont title = list->font();
    title.setPixelSize(16);
    title.setBold(true);
    QFont subtitle = list->font();
    subtitle.setPixelSize(13);
    // A card holds its title and subtitle lines one above the other, with its padding round them.
    const QRect card = VaultItemDelegate::cardRect(list->visualRect(list->model()->index(0, 0)));
    // Title at 16 px bold over subtitle at 13 px, with 12 px of padding above and below. For
    // example, lines of 20 and 16 px need a card of at least 20 + 16 + 24 = 60 px.
    QVERIFY2(card.height() >= QFontMetrics(title).height() + QFontMetrics(subtitle).height() + 2 * 12,
             qPrintable(QString::number(card.height())));
    QVERIFY(card.height() >= VaultItemDelegate::kCardHeight);

    // Each tab's label line lies whole inside its tab, and the tabs inside the bar.
    auto *main = f.shell.screen<MainScreen>();
    QVERIFY(main);
    // Checks the first three nav items, each with its label at 11 px bold.
    for (int i = 0; i < 3; ++i) {
        NavItem *item = main->navItem(i);
        QFont label = item->font();
        label.setPixelSize(11);
        label.setBold(true);
        const QRect line = item->labelRect();
        QVERIFY2(line.height() >= QFontMetrics(label).height(), qPrintable(QString::number(line.height())));
        QVERIFY(item->rect().contains(line));
        // The label starts at or below the pill's bottom edge.
        QVERIFY(line.top() >= int(item->pillRect().bottom()));
        // Compares the item's geometry, which is in its parent's coordinates, with the bar height.
        QVERIFY(item->geometry().bottom() < main->barHeight());
    }
    // The list ends above the bar.
    QVERIFY(f.vault->mapTo(main, QPoint(0, f.vault->height())).y() <= main->height() - main->barHeight());
}

void VaultScreenTest::ctrlFOpensSearchAndEscapeClosesIt()
{
    VaultFixture f;
    QVERIFY(f.vault);
    QCOMPARE(f.visibleCount(), 3);
    QTest::keyClick(f.vault, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.vault->model().isSearching());
    QTRY_VERIFY(f.vault->searchField()->hasFocus());
    // "BRA" matches only Bravo, so the search ignores case.
    QTest::keyClicks(f.vault->searchField(), QStringLiteral("BRA"));
    QTRY_COMPARE(f.visibleCount(), 1);
    // The query becomes "BRAx", which matches nothing, so the no-results message is shown.
    QTest::keyClicks(f.vault->searchField(), QStringLiteral("x"));
    QTRY_COMPARE(f.vault->messageText(), f.l().uiNoSearchResults());
    // Escape in the field closes the search and also empties the query, bringing all three items
    // back.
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
    // The shared refresh counter is bumped after adding Delta. The screen then reloads from the
    // source exactly once, as the load count shows.
    f.shell.providers->vaultRefresh().increment();
    QTRY_COMPARE(f.visibleCount(), 4);
    QCOMPARE(f.source->loads, loads + 1);
}

void VaultScreenTest::pagingKeysScrollTheList_data()
{
    // Keys pressed in turn; where the list ends: a number of pages from the top, or -1 for the
    // end.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("fromSearchField");
    QTest::addColumn<int>("pages");
    // With pages at 1, the scroll must end at exactly one pageStep. Two downs and one up also end
    // there.
    QTest::newRow("page down") << QList<int>{Qt::Key_PageDown} << false << 1;
    QTest::newRow("page down twice, page up once")
        << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp} << false << 1;
    QTest::newRow("end") << QList<int>{Qt::Key_End} << false << -1;
    QTest::newRow("end, then home") << QList<int>{Qt::Key_End, Qt::Key_Home} << false << 0;
    // PageUp at the top is clamped at 0.
    QTest::newRow("page up at the top stays") << QList<int>{Qt::Key_PageUp} << false << 0;
    // The keys go to the focused search field while the search is open, yet the list must still
    // scroll.
    QTest::newRow("page down while searching") << QList<int>{Qt::Key_PageDown} << true << 1;
}

void VaultScreenTest::pagingKeysScrollTheList()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, fromSearchField);
    QFETCH(int, pages);
    VaultFixture f;
    QVERIFY(f.vault);
    // Adds ids 10 to 49, titled "Item 10" to "Item 49", giving 43 rows with the fixed three.
    for (int i = 0; i < 40; ++i)
        f.source->add(QString::number(10 + i), QStringLiteral("Item %1").arg(10 + i));
    f.shell.providers->vaultRefresh().increment();
    QTRY_COMPARE(f.visibleCount(), 43);
    QScrollBar *bar = f.vault->listView()->verticalScrollBar();
    // More than two pages of range means two PageDowns land on 2 × pageStep without being clamped.
    // With a pageStep of 500, the maximum must exceed 1000.
    QTRY_VERIFY(bar->maximum() > 2 * bar->pageStep());
    QWidget *target = f.vault;
    if (fromSearchField) {
        QTest::keyClick(f.vault, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(f.vault->searchField()->hasFocus());
        // "Item" matches only the 40 added items, not Alpha, Bravo or Charlie.
        QTest::keyClicks(f.vault->searchField(), QStringLiteral("Item"));
        QTRY_COMPARE(f.visibleCount(), 40);
        target = f.vault->searchField();
    }
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key));
    // For example, pages = 1 with a pageStep of 500 expects 500, and -1 expects the scroll bar's
    // maximum.
    QCOMPARE(bar->value(), pages < 0 ? bar->maximum() : pages * bar->pageStep());
}

void VaultScreenTest::aMissingStoreIsSaidWithTheWaysBack_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("missing, restore in settings") << true << false;
    QTest::newRow("missing, start an empty vault") << false << false;
    QTest::newRow("damaged, restore in settings") << true << true;
    QTest::newRow("damaged, start an empty vault") << false << true;
}

// The store's file gone or damaged while the vault is open: no empty list and no retry that
// cannot help, but what happened and the way to the restores; only the user's choice lets a new
// file be made.
void VaultScreenTest::aMissingStoreIsSaidWithTheWaysBack()
{
    QFETCH(bool, restore);
    QFETCH(bool, damaged);
    VaultFixture f;
    QVERIFY(f.vault);
    // The reload triggered next sees these flags. Damaged is checked as a separate case from plain
    // missing.
    f.source->storeMissing = true;
    f.source->storeDamaged = damaged;
    f.shell.providers->vaultRefresh().increment();
    QTRY_COMPARE(f.vault->model().body(),
                 damaged ? VaultScreenModel::Body::databaseDamaged : VaultScreenModel::Body::databaseMissing);
    // No rows are shown, so no empty list stands in for the lost store.
    QCOMPARE(f.visibleCount(), 0);
    QPushButton *restoreButton = f.button(f.l().vaultDatabaseMissingRestore());
    QPushButton *emptyButton = f.button(f.l().vaultDatabaseMissingStartEmpty());
    QVERIFY(restoreButton && emptyButton);
    // No retry button is offered; the pairingRetry label is the one looked for.
    QVERIFY(!f.button(f.l().pairingRetry()));
    const QString title = damaged ? f.l().vaultDatabaseDamagedTitle() : f.l().vaultDatabaseMissingTitle();
    const QString text = damaged ? f.l().vaultDatabaseDamagedMessage() : f.l().vaultDatabaseMissingMessage();
    int said = 0;
    for (QLabel *label : f.vault->findChildren<QLabel *>())
        said += label->isVisible() && (label->text() == title || label->text() == text);
    QCOMPARE(said, 2);
    // The source must not allow a new store until the user picks one of the two ways.
    QCOMPARE(f.source->newStoresAllowed, 0);

    QTest::mouseClick(restore ? restoreButton : emptyButton, Qt::LeftButton);
    // One click allows exactly one new store.
    QCOMPARE(f.source->newStoresAllowed, 1);
    QTRY_COMPARE(f.vault->model().body(), VaultScreenModel::Body::empty);
    auto *shell = f.shell.root->findChild<MainScreen *>();
    QVERIFY(shell);
    // Restore goes to the settings tab, while starting empty stays on the vault tab.
    QCOMPARE(shell->selectedIndex(), restore ? MainScreen::kSettingsTab : MainScreen::kVaultTab);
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
    // Runs the delete action directly, without the menu; it still has to ask for confirmation
    // first.
    f.vault->actions().run(QStringLiteral("delete"), bravo);
    QPushButton *confirm = nullptr;
    QTRY_VERIFY((confirm = f.button(f.l().delete_())) != nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    if (fails) {
        QTRY_VERIFY(f.snack().startsWith(f.l().error()));
        // The snack shows the error label followed by the failure's message.
        QVERIFY(f.snack().contains(QStringLiteral("the database is locked")));
        // Gives a wrongly applied removal time to show before the row count is checked.
        QTest::qWait(50);
        QCOMPARE(f.visibleCount(), 3); // the card stays: the item is still there
    } else {
        QTRY_COMPARE(f.snack(), f.l().itemDeleted());
        QTRY_COMPARE(f.visibleCount(), 2);
        // Only Bravo's id was passed to the source's delete.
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
    // Installs the crypto service over the in-memory keychain and preferences. The master password
    // set next is what later encryption in this test uses.
    CryptoService::install(keychain, preferences);
    TaskRunner::run(CryptoService::setupMasterPassword(QStringLiteral("correct horse")));
    VaultFixture f;
    QVERIFY(f.vault);
    // The payload is the store's: the card's item holds none, and what is shared is read from the store.
    f.source->entries[0].item.encryptedPayload =
        TaskRunner::run(CryptoService::encrypt(QStringLiteral(R"({"username":"ann","password":"first secret"})")));
    VaultItem item = f.source->entries[0].item;
    // The item handed to the share action has no payload, so a shared secret can only come from
    // reading the store.
    item.encryptedPayload.clear();
    const int unlocks = f.shell.vault.unlockCalls;
    const int writes = keychain.writeCount();
    const QMap<QString, QString> before = keychain.entries();
    // The right case types the shell vault's password; the wrong case types text that cannot match
    // it.
    const QString typed = right ? f.shell.vault.password : QStringLiteral("not it at all");
    f.vault->actions().run(QStringLiteral("share"), item);
    PasswordInputPage *page = nullptr;
    QTRY_VERIFY((page = f.shell.root->findChild<PasswordInputPage *>()) != nullptr);
    QTest::keyClicks(page->passwordField()->edit(), typed);
    // Submits the page directly instead of clicking a button.
    page->submit();
    // The verifier must have been called exactly once, with the typed text.
    QTRY_COMPARE(f.checkedPasswords, QStringList{typed});
    if (right) {
        QTRY_COMPARE(f.shareSheet.texts.size(), 1);
        // The shared text holds the decrypted secret, so the store's payload was read and
        // decrypted.
        QVERIFY(f.shareSheet.texts[0].text.contains(QStringLiteral("first secret")));
    } else {
        QTRY_COMPARE(f.snack(), f.l().incorrectPasswordError());
        // A wrong password shares nothing.
        QCOMPARE(f.shareSheet.texts.size(), 0);
    }
    // The check is the key hierarchy's verification: nothing was unlocked again or written.
    QCOMPARE(f.shell.vault.unlockCalls, unlocks);
    QCOMPARE(keychain.writeCount(), writes);
    QCOMPARE(keychain.entries(), before);
}

namespace {

// Pixels of a red label in a part of a picture (the icons are left out by the caller).
int redPixelsIn(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Counts a pixel such as (200, 40, 40) but not (200, 120, 40) or (170, 40, 40). Both
            // area bounds are inclusive, so the area must lie inside the image.
            count += c.red() > 180 && c.green() < 110 && c.blue() < 110;
        }
    return count;
}

} // namespace

void VaultScreenTest::deleteIsRedInTheMenuAndTheDialog()
{
    VaultFixture f;
    QVERIFY(f.vault);
    // Opens the menu for row 0, with 40, 40 as the point argument.
    f.vault->openMenu(0, QPoint(40, 40));
    DestructiveMenu *menu = nullptr;
    QTRY_VERIFY((menu = f.vault->findChild<DestructiveMenu *>()) != nullptr);
    QTRY_VERIFY(menu->isVisible());
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    // A grabbed image may be larger than the widget's logical size by the device pixel ratio, so
    // the label areas are scaled to match.
    const QImage picture = menu->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    const auto labelArea = [&](QAction *action) {
        // The label's part of the row, right of the icon.
        const QRect row = menu->actionGeometry(action);
        // Drops the row's left third, where the icon is. For example, a 150 × 30 row at 0, 30 with
        // a ratio of 2 gives the image rectangle 100, 60, 200 × 60.
        const QRect label = row.adjusted(row.width() / 3, 0, 0, 0);
        return QRect((label.topLeft() * ratio), (label.size() * ratio));
    };
    QCOMPARE(actions[2]->data().toString(), QStringLiteral("delete"));
    // The delete label must contain more than 10 red pixels, while copy and share contain none.
    QVERIFY(redPixelsIn(picture, labelArea(actions[2])) > 10);
    QCOMPARE(redPixelsIn(picture, labelArea(actions[0])), 0);
    QCOMPARE(redPixelsIn(picture, labelArea(actions[1])), 0);
    menu->close();

    f.vault->actions().run(QStringLiteral("delete"), f.source->entries[0].item);
    QPushButton *confirm = nullptr;
    QTRY_VERIFY((confirm = f.button(f.l().delete_())) != nullptr);
    QPushButton *cancel = f.button(f.l().cancel());
    QVERIFY(cancel);
    // The confirm button must show red, while cancel shows none.
    QVERIFY(redPixelsIn(confirm->grab().toImage(), confirm->grab().toImage().rect()) > 10);
    QCOMPARE(redPixelsIn(cancel->grab().toImage(), cancel->grab().toImage().rect()), 0);
    QTest::mouseClick(cancel, Qt::LeftButton);
}

// The main function this macro defines only needs the class declared above. The two definitions
// below it still belong to the test.
QTEST_MAIN(VaultScreenTest)
void VaultScreenTest::cardsThatFitOnlyWithoutTheRoomBelowSettle_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"en", "ur"})
        QTest::addRow("%s", language) << QString::fromLatin1(language);
}

void VaultScreenTest::cardsThatFitOnlyWithoutTheRoomBelowSettle()
{
    // Window heights where the cards fit in the list but not with the room below the last
    // one: the scroll bar is shown for that room, once, and the window answers again.
    QFETCH(QString, language);
    // 4 filler items make 7 cards.
    VaultFixture f(QSize(900, 700), language, 4);
    QVERIFY(f.vault);
    auto *list = f.vault->findChild<QListView *>();
    QVERIFY(list);
    // The cards' height: rows of one size, top to bottom.
    const auto cardsHeight = [list] {
        // Counts every row at row 0's height, which holds only if all rows are the same height.
        return list->model()->rowCount() * list->visualRect(list->model()->index(0, 0)).height();
    };
    QTRY_VERIFY(cardsHeight() > 0);
    const int cards = cardsHeight();
    // Height of the window that does not go to the list's viewport.
    const int outside = f.shell.root->height() - list->viewport()->height();
    // Each height leaves the viewport `room` pixels short of the cards plus kBottomRoom. The
    // expected scroll range is therefore about `room`: a range of 4 shows the bar with a maximum
    // of 4, while -8 hides it with a maximum of 0.
    for (int room = -8; room <= VaultCardList::kBottomRoom + 8; room += 4) {
        const int height = outside + cards + VaultCardList::kBottomRoom - room;
        f.shell.root->resize(900, height);
        // Two passes let the resize and any layout it queues, such as the one after the scroll bar
        // shows or hides, finish before reading.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Uses the viewport's actual height, not the one aimed for, so the check holds however the
        // layout settles.
        const int range = cards + VaultCardList::kBottomRoom - list->viewport()->height();
        QCOMPARE(list->verticalScrollBar()->maximum(), qMax(0, range));
        QCOMPARE(list->verticalScrollBar()->isVisible(), range > 0);
    }
}

#include "tst_vault_screen.moc"
