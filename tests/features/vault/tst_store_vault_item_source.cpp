/*
 * Checks that the vault list's partial reads of the encrypted item store agree with a full read of
 * each payload. initTestCase installs CryptoService over in-memory stores and completes a
 * master-password setup, so a data key is loaded for the whole run. itemWithPayload seals
 * arbitrary bytes under that key. Each case then opens its own SqlCipherDatabaseService in a
 * temporary directory and compares what StoreVaultItemSource gives (readCredentials, loadEntries,
 * readItem, secretToCopy) with VaultPayloadFacts applied to decryptPayload. Every row is driven to
 * completion through TaskRunner::run.
 */
#include "features/vault/StoreVaultItemSource.h"
#include "models/TemplateRepository.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

// The vault list's reads of the encrypted item store: what it reads of each payload must be
// what a full read of the payload gives, and hostile payloads must not get through.
class StoreVaultItemSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void credentialsAreThoseOfTheWholePayload_data();
    void credentialsAreThoseOfTheWholePayload();
    void unreadablePayloadsGiveNoCredentials();
    void listedEntriesReadTheirFactsFromThePayload_data();
    void listedEntriesReadTheirFactsFromThePayload();
    void listedEntriesFindTheirTemplatesInTitleOrder();
    void aPayloadNestedTooDeepReadsAsEmpty();
    void secretToCopyIsThatOfTheWholePayload_data();
    void secretToCopyIsThatOfTheWholePayload();

private:
    // The secure store and the preferences that CryptoService is installed over. The store also
    // holds the wrapped database key that init removes before each case.
    InMemorySecureStore m_store;
    InMemoryPreferences m_preferences;
};

namespace {

// An item of the given payload text, encrypted under the loaded data key.
VaultItem itemWithPayload(const QString &id, const QByteArray &plain)
{
    VaultItem item;
    item.id = id;
    item.title = id;
    // CryptoService::loadedKey() is dereferenced directly, so this helper works only after
    // initTestCase has completed the setup.
    item.encryptedPayload = CipherText::sealBytes(plain, *CryptoService::loadedKey()); // any bytes, as a store may hold
    return item;
}

} // namespace

void StoreVaultItemSourceTest::initTestCase()
{
    // Order matters here: SqlCipher is initialised first, the service is locked and then installed
    // over the in-memory stores, and only after that are the master password set and the setup
    // completed.
    SqlCipherDatabaseService::initializeSqlCipher();
    CryptoService::lock();
    CryptoService::install(m_store, m_preferences, nullptr);
    TaskRunner::run(CryptoService::setupMasterPassword(QStringLiteral("source test password")));
    TaskRunner::run(CryptoService::completeSetup());
}

// Each case makes a store file of its own: the database key of an earlier case's file goes.
void StoreVaultItemSourceTest::init()
{
    // Only this one entry is removed. The rest of m_store is left as initTestCase set it up.
    m_store.entries().remove(QStringLiteral("db_key_wrapped"));
}

void StoreVaultItemSourceTest::credentialsAreThoseOfTheWholePayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("login among other members") << QByteArray(
        R"({"title":"a","notes":"long","username":"ann","password":"pw","passwordHistory":[{"password":"old"}]})");
    QTest::newRow("template keys") << QByteArray(R"({"field_email":"a@b","field_password":"pw","url":"x"})");
    QTest::newRow("custom fields fill the gaps") << QByteArray(
        R"({"username":"","password":"","customFields":[{"label":"x","value":"hidden","isObscured":true},{"label":"u","value":42}]})");
    // Both the full read and the partial read see the same duplicated member, so whichever value
    // the full parse keeps is the one the partial read must report.
    QTest::newRow("the last of a duplicated member") << QByteArray(R"({"password":"first","password":"second"})");
    QTest::newRow("null falls to the next key") << QByteArray(R"({"password":null,"pin":"1234"})");
    QTest::newRow("a number is no credential") << QByteArray(R"({"password":1234})");
    QTest::newRow("a list is no credential") << QByteArray(R"({"username":["a"],"password":"pw"})");
    // Rows that are not JSON objects, or not JSON at all, test that the partial read gives no
    // credentials exactly where the full read gives none or throws.
    QTest::newRow("not an object") << QByteArray(R"(["password","pw"])");
    QTest::newRow("not JSON") << QByteArray("password: pw");
    QTest::newRow("nothing of interest") << QByteArray(R"({"passkey":{"id":"x"}})");
}

void StoreVaultItemSourceTest::credentialsAreThoseOfTheWholePayload()
{
    QFETCH(QByteArray, payload);
    QTemporaryDir dir;
    FakeClock clock;
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    StoreVaultItemSource source(database);
    const VaultItem item = itemWithPayload(QStringLiteral("one"), payload);
    // What the report read before: the whole payload, decrypted and parsed.
    std::optional<VaultPayloadFacts::Credentials> expected;
    // If decrypting or extracting throws, expected stays empty, and the partial read must then
    // give no credentials for the item.
    try {
        expected = VaultPayloadFacts::extractCredentials(TaskRunner::run(source.decryptPayload(item)));
    } catch (const std::exception &) {
    }
    // readCredentials takes a list of items and answers with one optional per item, in the same
    // order.
    const auto read = TaskRunner::run(source.readCredentials({item}));
    QCOMPARE(read.size(), 1);
    // Presence must match first. The fields are compared only when both reads found credentials.
    QCOMPARE(bool(read[0]), bool(expected));
    if (expected) {
        QCOMPARE(read[0]->username, expected->username);
        QCOMPARE(read[0]->password, expected->password);
    }
}

void StoreVaultItemSourceTest::listedEntriesReadTheirFactsFromThePayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<qint64>("updatedAt");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("passkey");
    QTest::newRow("all the card needs, among other members")
        << QByteArray(
               R"({"title":"Mail","notes":"x","category_type":"template_gmail","updated_at":7,"category":" Work ","passkey":{"id":"k","keys":[1,2]}})")
        << true << "Mail"
        << "template_gmail" << qint64(7) << "Work" << true;
    // A payload with none of the listed members shows the defaults: an empty title, "credential"
    // as category type, 0 as update time and "General" as tag.
    QTest::newRow("defaults") << QByteArray(R"({"password":"pw"})") << true << ""
                              << "credential" << qint64(0) << "General" << false;
    QTest::newRow("a passkey that is no object") << QByteArray(R"({"title":"a","passkey":"k"})") << true << "a"
                                                 << "credential" << qint64(0) << "General" << false;
    QTest::newRow("a tag that is no text stays listed as General")
        << QByteArray(R"({"title":"a","category":{"name":"Work"}})") << true << "a"
        << "credential" << qint64(0) << "General" << false;
    // A payload with "deleted" set, a payload that is a list, and one with notes nested 1000
    // arrays deep all give no entry.
    QTest::newRow("a tombstone is not listed") << QByteArray(R"({"title":"a","deleted":1})") << false << ""
                                               << "" << qint64(0) << "" << false;
    QTest::newRow("a list is no item") << QByteArray(R"([{"title":"a"}])") << false << ""
                                       << "" << qint64(0) << "" << false;
    QTest::newRow("nested too deep is no item")
        << (R"({"title":"a","notes":)" + QByteArray(1000, '[') + QByteArray(1000, ']') + "}") << false << ""
        << "" << qint64(0) << "" << false;
}

void StoreVaultItemSourceTest::listedEntriesReadTheirFactsFromThePayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, listed);
    QFETCH(QString, title);
    QFETCH(QString, categoryType);
    QFETCH(qint64, updatedAt);
    QFETCH(QString, tag);
    QFETCH(bool, passkey);
    QTemporaryDir dir;
    FakeClock clock;
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    // The table must exist before the raw insert below.
    TaskRunner::run(database.getAllVaultItemIds()); // creates the file
    auto db = TaskRunner::run(database.database());
    const VaultItem item = itemWithPayload(QStringLiteral("one"), payload);
    // Only id and encrypted_payload are written, so the title, category type and update time that
    // the entry shows can come only from the payload.
    TaskRunner::run(db->execute(QStringLiteral("INSERT INTO VaultItems (id, encrypted_payload) VALUES (?, ?)"),
                                {item.id, item.encryptedPayload}));
    StoreVaultItemSource source(database);
    // An empty match argument means no catalogue is used.
    const QList<VaultListEntry> entries = TaskRunner::run(source.loadEntries({}));
    QCOMPARE(entries.size(), listed ? 1 : 0);
    if (!listed)
        return;
    QCOMPARE(entries[0].item.id, item.id);
    QCOMPARE(entries[0].item.title, title);
    QCOMPARE(entries[0].item.categoryType, categoryType);
    QCOMPARE(entries[0].item.updatedAt, updatedAt);
    // A card holds what it shows, no copy of the payload: that is read from the store.
    QVERIFY(entries[0].item.encryptedPayload.isEmpty());
    QCOMPARE(entries[0].tag, tag);
    QCOMPARE(entries[0].hasPasskey, passkey);
    // readItem returns the stored sealed payload, which the listed entry no longer carries, and a
    // title that again comes from the payload.
    const std::optional<VaultItem> stored = TaskRunner::run(source.readItem(item.id));
    QVERIFY(stored);
    QCOMPARE(stored->encryptedPayload, item.encryptedPayload);
    QCOMPARE(stored->title, title);
}

// Rows enough for several reader threads at once, of few titles: each entry keeps its own
// template, and equal titles keep the table's order.
void StoreVaultItemSourceTest::listedEntriesFindTheirTemplatesInTitleOrder()
{
    // The template catalogue must be loaded before ofLoadedCatalogue builds the match used below.
    TaskRunner::run(TemplateRepository::ensureLoaded());
    struct Kind {
        const char *title;
        const char *categoryType;
        QString templateId;
    };
    // The six kinds cycle by i % 6, so each kind gets 250 of the 1500 rows. Four kinds have a
    // title that folds to "reddit" (1000 rows), and the other two have 250 rows each.
    const QList<Kind> kinds = {
        {"Reddit", "credential", "reddit"},
        {" Linked In ", "credential", "linkedin"},    // trimmed, inner blanks dropped
        {"Reddit", "template_facebook", "facebook"},  // the item's own template first
        {"Reddit", "template_nowhere", "reddit"},     // an unknown own template: by title
        {"No Such Service", "credential", QString()}, // none
        {"reddit", "template_", "reddit"},
    };
    QTemporaryDir dir;
    FakeClock clock;
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    constexpr int kRows = 1500;
    QList<VaultItem> items;
    // The buckets hold ids in insertion order. Sorting by lower-cased title puts " linked in "
    // first, because its leading blank sorts before any letter, then "no such service", then
    // "reddit".
    QStringList idsByTitle[3]; // linked in, no such service, reddit: each in the table's order
    QHash<QString, QString> templateById;
    // Items of equal titles differ in their tag and passkey: each entry must get its own.
    const auto tagOf = [](int i) { return QStringLiteral("Tag %1").arg(i % 7); };
    const auto withPasskey = [](int i) { return i % 5 == 0; };
    for (int i = 0; i < kRows; ++i) {
        const Kind &kind = kinds[i % kinds.size()];
        // Ids are zero-padded to five digits, for example item-00007. mid(5) below strips "item-"
        // to recover the row number.
        const QString id = QStringLiteral("item-%1").arg(i, 5, 10, QLatin1Char('0'));
        // Both branches close the object: with a passkey, the closing brace comes after the
        // passkey member.
        const QByteArray payload = QByteArray(R"({"title":")") + kind.title + R"(","category_type":")" +
                                   kind.categoryType + R"(","category":")" + tagOf(i).toUtf8() + '"' +
                                   (withPasskey(i) ? R"(,"passkey":{"id":"p"}})" : "}");
        VaultItem item = itemWithPayload(id, payload);
        item.title = QString::fromUtf8(kind.title);
        item.categoryType = QString::fromUtf8(kind.categoryType);
        items << item;
        const QString folded = QString::fromUtf8(kind.title).toLower();
        // Sorts each id into the bucket of its folded title: 0 for linked in, 1 for no such
        // service, 2 for the reddit titles.
        idsByTitle[folded.contains(QLatin1String("linked")) ? 0 : folded.startsWith(QLatin1String("no")) ? 1 : 2] << id;
        templateById.insert(id, kind.templateId);
    }
    TaskRunner::run(database.insertVaultItems(items));
    StoreVaultItemSource source(database);
    const QList<VaultListEntry> entries = TaskRunner::run(source.loadEntries(VaultTemplateMatch::ofLoadedCatalogue()));
    QCOMPARE(entries.size(), kRows);
    QStringList ids;
    for (const VaultListEntry &entry : entries) {
        ids << entry.item.id;
        // The sort key keeps the title's blanks and only lowers its case, for example " Linked In
        // " becomes " linked in ".
        QCOMPARE(entry.sortKey, entry.item.title.toLower());
        QCOMPARE(entry.templateId, templateById.value(entry.item.id));
        const int row = entry.item.id.mid(5).toInt();
        // The tag and passkey are recomputed from the row number. Row 10, for example, expects
        // "Tag 3" and a passkey, since 10 % 7 = 3 and 10 % 5 = 0.
        QCOMPARE(entry.tag, tagOf(row));
        QCOMPARE(entry.hasPasskey, withPasskey(row));
    }
    // Titles such as "Reddit" and "reddit" share one sort key, so this comparison also requires
    // that rows with equal keys stay in insertion order.
    QCOMPARE(ids, idsByTitle[0] + idsByTitle[1] + idsByTitle[2]);
    // Without a catalogue no entry shows a logo.
    for (const VaultListEntry &entry : TaskRunner::run(source.loadEntries({})))
        QVERIFY2(entry.templateId.isEmpty(), qPrintable(entry.item.id));
}

void StoreVaultItemSourceTest::unreadablePayloadsGiveNoCredentials()
{
    QTemporaryDir dir;
    FakeClock clock;
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    StoreVaultItemSource source(database);
    VaultItem damaged = itemWithPayload(QStringLiteral("damaged"), R"({"password":"pw"})");
    // Changes the character at index 10 to a different letter, so the sealed text no longer opens.
    damaged.encryptedPayload[10] = damaged.encryptedPayload[10] == QLatin1Char('A') ? 'B' : 'A';
    VaultItem notBase64 = itemWithPayload(QStringLiteral("text"), R"({"password":"pw"})");
    notBase64.encryptedPayload = QStringLiteral("not a cipher text!");
    const VaultItem good = itemWithPayload(QStringLiteral("good"), R"({"password":"pw"})");
    // One unreadable item does not spoil the others: the results stay in order, and only the good
    // third item reads.
    const auto read = TaskRunner::run(source.readCredentials({damaged, notBase64, good}));
    QCOMPARE(read.size(), 3);
    QVERIFY(!read[0]);
    QVERIFY(!read[1]);
    QVERIFY(read[2]);
    QCOMPARE(read[2]->password, QStringLiteral("pw"));
}

void StoreVaultItemSourceTest::aPayloadNestedTooDeepReadsAsEmpty()
{
    QTemporaryDir dir;
    FakeClock clock;
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    StoreVaultItemSource source(database);
    // The notes member holds 100000 nested arrays, well past the 1000 levels that already stop an
    // entry from being listed.
    const QByteArray deep = R"({"password":"pw","notes":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const VaultItem item = itemWithPayload(QStringLiteral("deep"), deep);
    const nlohmann::ordered_json payload = TaskRunner::run(source.decryptPayload(item));
    // The full read gives an empty object here rather than throwing.
    QVERIFY(payload.is_object() && payload.empty());
    const auto read = TaskRunner::run(source.readCredentials({item}));
    QCOMPARE(read.size(), 1);
    // An empty object still yields credentials, just with an empty password. This differs from a
    // payload that is not an object, which yields none.
    QVERIFY(read[0]);
    QCOMPARE(read[0]->password, QString());
}

void StoreVaultItemSourceTest::secretToCopyIsThatOfTheWholePayload_data()
{
    // The copy action reads only the members its secret can come from: what it copies must be
    // what the whole payload gives.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("secret");
    // The password nested inside "a" is ignored; only the top-level member counts, and it is
    // trimmed.
    QTest::newRow("well-known key") << QByteArray(R"({"a":[1,{"password":"no"}],"password":" pw "})") << "pw";
    // Among well-known keys, the fixed order decides: pin wins over cvv even though cvv comes
    // first in the payload.
    QTest::newRow("well-known keys in their order") << QByteArray(R"({"cvv":"123","pin":"9"})") << "9";
    QTest::newRow("a key naming a pass, in the payload's order")
        << QByteArray(R"({"zPass":"first","Ünïcode PIN":"second"})") << "first";
    // A member whose value is an object is skipped, so the next matching key with a text value
    // gives the secret.
    QTest::newRow("a key naming a pass, not a text") << QByteArray(R"({"xpass":{"v":"o"},"ypin":"two"})") << "two";
    QTest::newRow("a repeated key keeps its place, takes its last value")
        << QByteArray(R"({"bPass":"b1","aPass":"a","bPass":"b2"})") << "b2";
    // The repeated key's last value is blank, so the search moves on to aPass, which comes after
    // bPass's first position.
    QTest::newRow("a repeated key's last value blank")
        << QByteArray(R"({"bPass":"b1","aPass":"a","bPass":" "})") << "a";
    QTest::newRow("obscured custom field")
        << QByteArray(R"({"note":"n","customFields":[{"label":"Code","value":" 77 ","isObscured":true}]})") << "77";
    QTest::newRow("nothing to copy") << QByteArray(R"({"note":"n","passkey":{"id":"x"}})") << "";
    QTest::newRow("not an object") << QByteArray(R"(["password","pw"])") << "";
    // A truncated object, a non-object and an over-deep payload all copy the empty string.
    QTest::newRow("not JSON") << QByteArray(R"({"password":"pw",)") << "";
    QTest::newRow("nested too deep") << (R"({"password":"pw","notes":)" + QByteArray(100000, '[') +
                                         QByteArray(100000, ']') + "}")
                                     << "";
}

void StoreVaultItemSourceTest::secretToCopyIsThatOfTheWholePayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, secret);
    QTemporaryDir dir;
    FakeClock clock;
    SqlCipherDatabaseService database(dir.path(), clock, 30);
    StoreVaultItemSource source(database);
    const VaultItem item = itemWithPayload(QStringLiteral("s"), payload);
    // The copy action and the full-payload extraction must give the same secret for every row.
    QCOMPARE(TaskRunner::run(source.secretToCopy(item)), secret);
    QCOMPARE(VaultPayloadFacts::extractPasswordOrSecret(TaskRunner::run(source.decryptPayload(item))), secret);
}

QTEST_GUILESS_MAIN(StoreVaultItemSourceTest)
#include "tst_store_vault_item_source.moc"
