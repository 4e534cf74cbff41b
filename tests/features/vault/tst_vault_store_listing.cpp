/*
 * Drives the vault tab over a real encrypted item store seeded with three items, and checks that
 * list entries carry only what a card paints while the editor, search, health report and copy
 * action get everything else from the store. initTestCase loads one master key for the whole run,
 * and init clears the wrapped database key between cases. Each test then builds a StoreFixture,
 * which seeds a fresh store file, swaps the shell's vault tab and item editor for the real
 * screens, unlocks, and waits until the list body shows. Tests read the screen model or drive its
 * widgets from there.
 */
#include "features/editor/AddItemModel.h"
#include "features/editor/AddItemScreen.h"
#include "features/health/VaultHealthSheet.h"
#include "features/vault/StoreVaultItemSource.h"
#include "features/vault/VaultItemActions.h"
#include "features/vault/VaultItemDelegate.h"
#include "features/vault/VaultScreen.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "models/CategoryPresets.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"

#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The vault list over the real encrypted item store: the cards hold only what they show, and
// whatever needs more (the editor, the copy action, the health report) reads it from the store.
class VaultStoreListingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cardsShowWhatTheListingRead();
    void anOpenedItemShowsEveryStoredField();
    void searchFindsByTitle_data();
    void searchFindsByTitle();
    void theHealthReportSeesThePasswords();
    void copyPutsTheStoredSecretOnTheClipboard();

private:
    // The keychain handed to CryptoService in initTestCase; it lives for the whole run, so init
    // must remove the per-store entry before each case.
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_cryptoPreferences;
};

namespace {

// One stamp for both created and updated, written to the row fields and inside the payload alike,
// so every seeded item's two copies agree.
constexpr qint64 kCreated = 1'760'000'000'000;

// An item whose payload holds its metadata beside the given members, as the editor writes it.
VaultItem storedItem(const QString &id, const QString &title, const QString &categoryType, qint64 color,
                     nlohmann::ordered_json members)
{
    // The row fields are set from the same arguments the payload gets below, so the listing and a
    // full read of the store describe the item the same way.
    VaultItem item;
    item.id = id;
    item.title = title;
    item.categoryType = categoryType;
    item.color = color;
    item.createdAt = item.updatedAt = kCreated;
    // These metadata keys are written after the caller's members, so they replace any member of
    // the same name.
    members["title"] = title.toStdString();
    members["category_type"] = categoryType.toStdString();
    members["color"] = color;
    members["created_at"] = kCreated;
    members["updated_at"] = kCreated;
    members["deleted"] = 0;
    // Seals with the key loaded in initTestCase, so an item can only be built after that setup has
    // run.
    item.encryptedPayload = CipherText::sealText(QString::fromStdString(members.dump()), *CryptoService::loadedKey());
    return item;
}

// The unlocked shell whose vault tab lists a real store holding three items, with the real editor.
struct StoreFixture {
    // Declared before store, so the folder exists when the store is opened in it and is removed
    // only after the store has been destroyed.
    QTemporaryDir dir;
    std::unique_ptr<SqlCipherDatabaseService> store;
    // Declared after store, so the shell and the VaultScreen it owns are destroyed before the
    // store that screen's item source points at.
    ShellFixture shell;
    // Stays null if the screen never appears within the wait; every test checks it with QVERIFY
    // before use.
    VaultScreen *vault = nullptr;

    StoreFixture()
    {
        // The store file lives in this fixture's own folder and reads time from the shell's clock.
        store = std::make_unique<SqlCipherDatabaseService>(dir.path(), shell.clock, 30);
        // Mail Box carries every kind of field. Bank reuses Mail Box's password, which is the pair
        // the health report should flag. Bank has no category member, so it gets no tag.
        const QList<VaultItem> items{
            storedItem("login", "Mail Box", "credential", 0xFF4D95F3,
                       {{"category", "Work"},
                        {"username", "ann@example.org"},
                        {"password", "same-password-42"},
                        {"url", "https://mail.example.org"},
                        {"notes", "the notes the card never shows"},
                        {"customFields", {{{"label", "Recovery code"}, {"value", "R-1234"}, {"isObscured", true}}}},
                        {"passkey", {{"credentialId", "a2V5"}, {"rpId", "mail.example.org"}}}}),
            storedItem("note", "Garage Code", "secureNote", 0xFF10B981, {{"category", "Personal"}, {"notes", "4711"}}),
            storedItem("bank", "Bank", "credential", 0xFFEF4444,
                       {{"username", "bob"}, {"password", "same-password-42"}})};
        // Seeded before the shell starts, so the first listing after unlock already sees all three
        // items.
        TaskRunner::run(store->insertVaultItems(items));
        // A raw pointer is captured because the provider outlives this scope; the member order
        // above keeps the store alive longer than the shell.
        SqlCipherDatabaseService *database = store.get();
        shell.start(false, QSize(900, 700), false);
        shell.providers->vaultTab = [database](AppProviders &p, QWidget *parent) -> QWidget * {
            // The only item source the screen gets reads this store, so anything beyond the card
            // must come through it.
            return new VaultScreen(p, std::make_unique<StoreVaultItemSource>(*database), parent);
        };
        shell.providers->itemEditorPage = [](AppProviders &p, const AppProviders::ItemEditorRequest &request,
                                             QWidget *parent) -> QWidget * {
            // The real editor, built from the request's item, category type, template entry and
            // initial password.
            auto *editor = new AddItemScreen(
                p, AddItemArgs{request.item, request.categoryType, request.templateEntry, request.initialPassword},
                parent);
            // start is deferred to the event loop, so the editor's model appears some time after
            // the page is returned; tests wait for it with QTRY.
            QTimer::singleShot(0, editor, &AddItemScreen::start);
            return editor;
        };
        (void)QTest::qWaitFor([this] { return shell.providers->auth().state() != AuthState::initial; });
        // Unlocks only once auth has left its initial state. The wait results are discarded, and a
        // failure shows up later as a null vault.
        TaskRunner::run(shell.providers->auth().unlockWithPassword(shell.vault.password));
        (void)QTest::qWaitFor([this] { return (vault = shell.root->findChild<VaultScreen *>()) != nullptr; });
        // Waits up to 10 seconds for the list body, the point at which entries have been read; if
        // it never comes, the tests fail on their own checks.
        if (vault)
            (void)QTest::qWaitFor([this] { return vault->model().body() == VaultScreenModel::Body::list; }, 10000);
    }

    // Looks an entry up by item id through the model; callers check f.vault first.
    const VaultListEntry *entry(const QString &id) const { return vault->model().entry(id); }
    // Returns the view row, the position among visible rows, not an index into entries(). With the
    // list showing bank, note, login, rowOf("login") is 2, and rows[2] maps that back to its entry
    // index. It returns -1 when the id is filtered out or absent.
    int rowOf(const QString &id) const
    {
        const QVector<int> &rows = vault->model().visibleRows();
        for (int row = 0; row < rows.size(); ++row)
            if (vault->model().entries()[rows[row]].item.id == id)
                return row;
        return -1;
    }
    // Ids in on-screen order. Comparing this list checks the sort order, the filter and the search
    // at once.
    QStringList visibleIds() const
    {
        QStringList ids;
        for (int row : vault->model().visibleRows())
            ids << vault->model().entries()[row].item.id;
        return ids;
    }
};

} // namespace

void VaultStoreListingTest::initTestCase()
{
    // Initialised once, before any SqlCipherDatabaseService is created.
    SqlCipherDatabaseService::initializeSqlCipher();
    // Locks first, so install starts with no key already loaded.
    CryptoService::lock();
    CryptoService::install(m_keychain, m_cryptoPreferences, nullptr);
    // Setup followed by completion leaves a loaded key, which storedItem needs for every fixture
    // in the run.
    TaskRunner::run(CryptoService::setupMasterPassword(QStringLiteral("store listing password")));
    TaskRunner::run(CryptoService::completeSetup());
}

// Each case makes a store file of its own: the database key of an earlier case's file goes.
void VaultStoreListingTest::init()
{
    m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
}

void VaultStoreListingTest::cardsShowWhatTheListingRead()
{
    StoreFixture f;
    QVERIFY(f.vault);
    // All three share one timestamp, so this order is the titles' alphabetical order: Bank, Garage
    // Code, Mail Box.
    QCOMPARE(f.visibleIds(), (QStringList{"bank", "note", "login"}));
    const VaultListEntry *login = f.entry("login");
    const VaultListEntry *note = f.entry("note");
    QVERIFY(login && note);
    QCOMPARE(login->item.title, QStringLiteral("Mail Box"));
    QCOMPARE(login->item.categoryType, QStringLiteral("credential"));
    QCOMPARE(login->item.color, qint64(0xFF4D95F3));
    QCOMPARE(login->tag, QStringLiteral("Work"));
    // The passkey flag comes from the payload's passkey member, which only the login item has.
    QVERIFY(login->hasPasskey);
    QCOMPARE(note->item.categoryType, QStringLiteral("secureNote"));
    QCOMPARE(note->item.color, qint64(0xFF10B981));
    QCOMPARE(note->tag, QStringLiteral("Personal"));
    QVERIFY(!note->hasPasskey);
    // The cards hold no payload, neither decrypted nor encrypted.
    for (const VaultListEntry &entry : f.vault->model().entries())
        QVERIFY(entry.item.encryptedPayload.isEmpty());
    // What the card paints under the title: its category's name.
    auto *delegate = qobject_cast<VaultItemDelegate *>(f.vault->listView()->itemDelegate());
    QVERIFY(delegate);
    const AppLocalizations &l = *AppLocalizations::of(f.vault);
    const QVector<int> &rows = f.vault->model().visibleRows();
    // Maps a category type to its localized preset title, the way the delegate names a card's
    // category.
    const auto presetTitle = [&l](const char *type) {
        return CategoryPresetTitleLookup::lookupCategoryPresetTitle(l, CategoryPresets::byId(type).nameKey);
    };
    // If the two titles were equal, the two subtitle checks below could not tell the categories
    // apart.
    QVERIFY(presetTitle("secureNote") != presetTitle("credential"));
    QCOMPARE(delegate->subtitleOf(rows[f.rowOf("note")]), presetTitle("secureNote"));
    QCOMPARE(delegate->subtitleOf(rows[f.rowOf("login")]), presetTitle("credential"));
    // The tag filter works from what the listing read.
    f.shell.providers->vaultCategoryFilter().setState(QStringLiteral("Work"));
    QTRY_COMPARE(f.visibleIds(), QStringList{"login"});
}

void VaultStoreListingTest::anOpenedItemShowsEveryStoredField()
{
    StoreFixture f;
    QVERIFY(f.vault);
    QListView *list = f.vault->listView();
    // The click lands a quarter of the card's width left of its centre, still inside the card's
    // painted rect.
    const QRect card = VaultItemDelegate::cardRect(list->visualRect(list->model()->index(f.rowOf("login"), 0)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center() - QPoint(card.width() / 4, 0));
    AddItemScreen *editor = nullptr;
    QTRY_VERIFY((editor = f.shell.root->findChild<AddItemScreen *>()) != nullptr);
    // The editor's model exists only after the deferred start has run.
    QTRY_VERIFY(editor->model());
    AddItemModel *model = editor->model();
    // Read from the store as the editor opened: none of these is on the card.
    QTRY_COMPARE(model->fixed(QStringLiteral("username")), QStringLiteral("ann@example.org"));
    QCOMPARE(model->fixed(QStringLiteral("password")), QStringLiteral("same-password-42"));
    QCOMPARE(model->fixed(QStringLiteral("url")), QStringLiteral("https://mail.example.org"));
    QCOMPARE(model->fixed(QStringLiteral("notes")), QStringLiteral("the notes the card never shows"));
    QCOMPARE(model->customFields().size(), 1);
    QCOMPARE(model->customFields()[0].label, QStringLiteral("Recovery code"));
    QCOMPARE(model->customFields()[0].value, QStringLiteral("R-1234"));
    QCOMPARE(model->tag(), QStringLiteral("Work"));
    QVERIFY(!model->loadFailed());
}

void VaultStoreListingTest::searchFindsByTitle_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    // The first row is a case-insensitive match on part of one title. The second row matches all
    // three titles and keeps the list order. The last two rows use login's username and note's
    // notes, which must find nothing.
    QTest::newRow("part of a title, any case") << "gARAGE" << QStringList{"note"};
    QTest::newRow("words of two titles") << "a" << QStringList{"bank", "note", "login"};
    QTest::newRow("a username is not searched") << "ann@" << QStringList{};
    QTest::newRow("notes are not searched") << "4711" << QStringList{};
}

void VaultStoreListingTest::searchFindsByTitle()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    StoreFixture f;
    QVERIFY(f.vault);
    // Search is opened before the query is set.
    f.vault->model().openSearch();
    f.vault->model().setSearchQuery(query);
    QTRY_COMPARE(f.visibleIds(), found);
}

void VaultStoreListingTest::theHealthReportSeesThePasswords()
{
    StoreFixture f;
    QVERIFY(f.vault);
    f.vault->openHealthReport();
    VaultHealthSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = f.shell.root->findChild<VaultHealthSheet *>()) != nullptr);
    // Two items share one password, which only the store's payloads hold; the note has none.
    const QList<VaultHealthEntry> reused = sheet->analysis().reusedEntries();
    QCOMPARE(reused.size(), 2);
    QStringList ids;
    for (const VaultHealthEntry &entry : reused) {
        ids << entry.item.id;
        QCOMPARE(entry.password, QStringLiteral("same-password-42"));
    }
    // Sorted so the check does not depend on the order the analysis reports its entries.
    ids.sort();
    QCOMPARE(ids, (QStringList{"bank", "login"}));
}

void VaultStoreListingTest::copyPutsTheStoredSecretOnTheClipboard()
{
    StoreFixture f;
    QVERIFY(f.vault);
    // Bank's list entry has an empty payload, so copy has to fetch the password from the store.
    // copies records every copy, and exactly one is expected.
    TaskRunner::run(f.vault->actions().copy(f.entry("bank")->item));
    QCOMPARE(f.shell.clipboard.copies, QStringList{"same-password-42"});
}

QTEST_MAIN(VaultStoreListingTest)
#include "tst_vault_store_listing.moc"
