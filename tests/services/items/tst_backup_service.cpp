/*
 * Tests the backup service's export and import against files built here independently of it.
 * makeFile derives a PBKDF2-SHA256 key from a password and a random salt, seals an inner JSON
 * document with AES-256-GCM, and writes salt, nonce, tag and ciphertext as base64 into an outer
 * object. initTestCase sets up the vault once and snapshots the secure store; init restores that
 * snapshot, unlocks if needed and opens a fresh database in a new temporary folder; cleanup closes
 * it. Tests check the outcome, the summary or error line logged, how many changes signals fire,
 * and the stored rows. They cover refused files leaving the store untouched, merging by update
 * time, imports spanning several batches, and how payloads get the item's metadata folded in with
 * their bytes kept.
 */
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "services/items/BackupFileFormat.h"
#include "services/items/BackupImportBatch.h"
#include "services/items/BackupService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include "support/DeepJson.h"
#include "support/FakeClock.h"
#include "support/FakeShareSheet.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using TaskRunner::run;

namespace {
const QString kMaster = QStringLiteral("master password");
// The leading and trailing blanks and the non-ASCII letter test that the password reaches the key
// derivation exactly as typed, as UTF-8.
const QString kFilePassword = QStringLiteral(" file pässword ");

QStringList keysOf(const json &object)
{
    QStringList keys;
    // ordered_json iterates members in insertion or parse order, so the list shows the order in
    // which the text holds them.
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// A backup file made here from its parts, independently of the service.
QString makeFile(const QByteArray &innerText, const QString &password, int iterations = 100000,
                 const std::function<void(json &)> &tweak = {})
{
    // A 32-byte salt and a 12-byte nonce, the sizes the export test expects from the service.
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    const SecureBytes key = Digest::pbkdf2Sha256(password.toUtf8(), salt, iterations);
    const QByteArray nonce = SecureRandom::bytes(12).toByteArray();
    QByteArray tag;
    const QByteArray ciphertext = Aes256Gcm::encrypt(key, nonce, innerText, &tag);
    json outer = {{"version", 3},
                  {"kdf_iterations", iterations},
                  {"salt", StrictText::toBase64(salt).toStdString()},
                  {"nonce", StrictText::toBase64(nonce).toStdString()},
                  {"mac", StrictText::toBase64(tag).toStdString()},
                  {"ciphertext", StrictText::toBase64(ciphertext).toStdString()}};
    // The tweak runs after sealing, so it changes only outer fields: the ciphertext still holds
    // the intended inner document.
    if (tweak)
        tweak(outer);
    return QString::fromStdString(outer.dump());
}

QString makeFile(const json &inner, const QString &password, int iterations = 100000,
                 const std::function<void(json &)> &tweak = {})
{
    // The inner document is sealed as its compact ordered dump.
    return makeFile(QByteArray::fromStdString(inner.dump()), password, iterations, tweak);
}

// Whether an import wrote the file's items.
bool imported(QCoro::Task<BackupImportOutcome> import)
{
    // Only the imported outcome counts, so refused, failed and empty-of-readable outcomes all read
    // as false.
    return run(std::move(import)) == BackupImportOutcome::imported;
}

json fileItem(const QString &id, qint64 updatedAt, const QString &payload)
{
    // A complete element with every metadata member; the payload is a JSON text carried as a
    // string, not a nested object.
    return json{{"id", id.toStdString()},
                {"title", "T " + id.toStdString()},
                {"category_type", "secureNote"},
                {"color", 4283215859LL},
                {"created_at", 1},
                {"updated_at", updatedAt},
                {"deleted", 0},
                {"payload", payload.toStdString()}};
}
} // namespace

class BackupServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportFileFormat();
    void exportThenImportRestoresEverything();
    void exportCancelledIsNotASuccess();
    void exportNeedsAnUnlockedVault();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void wrongPasswordChangesNothing();
    void lenientOuterFields();
    void emptyItemsIsASuccess();
    void unusualButValidFilesImport_data();
    void unusualButValidFilesImport();
    void badLastItemAfterManyBatchesChangesNothing_data();
    void badLastItemAfterManyBatchesChangesNothing();
    void manyItemsAcrossBatches();
    void newerLocalItemsAreKept_data();
    void newerLocalItemsAreKept();
    void repeatedIdsMeetTheirOwnStoredTimes_data();
    void repeatedIdsMeetTheirOwnStoredTimes();
    void itemWithoutPayload();
    void payloadsGetTheItemsMetadata_data();
    void payloadsGetTheItemsMetadata();
    void foldingKeepsEveryValuesBytes_data();
    void foldingKeepsEveryValuesBytes();
    void aNumberPastADoublesRangeIsUnreadable();
    void versionTwoFiles();
    void errorsNeverQuoteDecryptedText();
    void readImportFile();

private:
    // Tombstones are included, which newerLocalItemsAreKept relies on when the local deleted item
    // stays.
    QList<VaultItem> allItems() { return run(m_database->getAllVaultItems(true)); }
    VaultItem storedItem(const QString &id, qint64 updatedAt, bool deleted, const QString &payload)
    {
        VaultItem item;
        item.id = id;
        item.title = QStringLiteral("T ") + id;
        item.categoryType = QStringLiteral("secureNote");
        item.updatedAt = updatedAt;
        item.createdAt = 1;
        item.deleted = deleted;
        // Sealing uses the loaded key, so this needs an unlocked vault.
        item.encryptedPayload = CipherText::sealText(payload, *CryptoService::loadedKey());
        return item;
    }
    json payloadOf(const VaultItem &item)
    {
        // Opening and parsing throw rather than return empty, so a row the test cannot read fails
        // the test.
        return json::parse(CipherText::openText(item.encryptedPayload, *CryptoService::loadedKey()).toStdString());
    }
    // The store folds the metadata into the payload; the note is what the tests compare.
    QString noteOf(const VaultItem &item) { return QString::fromStdString(payloadOf(item).value("note", "")); }

    InMemorySecureStore m_store;
    InMemoryPreferences m_preferences;
    // Secure-store entries captured right after setup; init restores them so every test starts
    // from the same stored keys, even after a test removes one.
    QMap<QString, QString> m_vaultEntries;
    FakeClock m_clock;
    // Declared before m_database, so on destruction the database is closed before its folder is
    // removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SqlCipherDatabaseService> m_database;
    FakeShareSheet m_sheet;
};

void BackupServiceTest::initTestCase()
{
    DebugLog::silence();
    CryptoService::install(m_store, m_preferences);
    run(CryptoService::setupMasterPassword(kMaster));
    run(CryptoService::completeSetup());
    // Captured after completeSetup so the snapshot holds the finished setup's entries.
    m_vaultEntries = m_store.entries();
}

void BackupServiceTest::init()
{
    // exportNeedsAnUnlockedVault locks the vault; the next test unlocks it again here.
    if (!CryptoService::isUnlocked())
        QVERIFY(run(CryptoService::unlockWithPassword(kMaster)));
    m_store.entries() = m_vaultEntries;
    // The open database key is cleared after the entries are restored, so the new database below
    // starts from the restored state.
    CryptoService::forgetOpenDbKey();
    // Replacing the unique_ptr deletes the previous temporary folder; cleanup has already closed
    // the database that used it.
    m_dir = std::make_unique<QTemporaryDir>();
    m_database = std::make_unique<SqlCipherDatabaseService>(m_dir->path(), m_clock, 30);
    // A fresh sheet clears the files and the cancel or failure settings an earlier test recorded.
    m_sheet = FakeShareSheet();
}

void BackupServiceTest::cleanup()
{
    m_database.reset();
}

void BackupServiceTest::exportFileFormat()
{
    // b is inserted before a so that the export's title order, not insertion order, decides where
    // each ends up.
    run(m_database->insertVaultItem(storedItem("b", 10, false, R"({"title":"T b"})")));
    run(m_database->insertVaultItem(storedItem("a", 10, false, R"({"title":"T a","note":"Ünïcode ✓"})")));
    run(m_database->insertVaultItem(storedItem("gone", 10, true, R"({"title":"T gone"})")));
    BackupService service(*m_database);
    const QString content = run(service.createExportContent(kFilePassword));
    // The password contains spaces but the output does not, so the outer text is compact and the
    // password never appears in it.
    QVERIFY(!content.contains(QLatin1Char(' ')));
    const json outer = json::parse(content.toStdString());
    // The exact member order of the outer object is part of the format.
    QCOMPARE(keysOf(outer), QStringList({"version", "kdf_iterations", "salt", "nonce", "mac", "ciphertext"}));
    QCOMPARE(outer["version"].get<int>(), 3);
    // Exports use 600000 iterations, while files built here use 100000.
    QCOMPARE(outer["kdf_iterations"].get<int>(), 600000);
    const auto salt = StrictText::fromBase64(QByteArray::fromStdString(outer["salt"].get<std::string>()));
    const auto nonce = StrictText::fromBase64(QByteArray::fromStdString(outer["nonce"].get<std::string>()));
    const auto tag = StrictText::fromBase64(QByteArray::fromStdString(outer["mac"].get<std::string>()));
    const auto ciphertext = StrictText::fromBase64(QByteArray::fromStdString(outer["ciphertext"].get<std::string>()));
    // Strict decoding gives no value for malformed base64, so every field must decode.
    QVERIFY(salt && nonce && tag && ciphertext);
    QCOMPARE(salt->size(), 32);
    QCOMPARE(nonce->size(), 12);
    // A 16-byte tag is the full GCM tag.
    QCOMPARE(tag->size(), 16);

    // The password is used exactly as typed, blanks included.
    const SecureBytes key = Digest::pbkdf2Sha256(kFilePassword.toUtf8(), *salt, 600000);
    const QByteArray inner = Aes256Gcm::decrypt(key, *nonce, *ciphertext, *tag).toByteArray();
    const json document = json::parse(inner.toStdString());
    QCOMPARE(keysOf(document), QStringList({"version", "items"}));
    // Exactly the bytes of a compact ordered encoder, items in title order.
    QCOMPARE(inner, QByteArray::fromStdString(document.dump()));
    // Two entries from three stored rows.
    QCOMPARE(document["items"].size(), 2u); // the tombstone stays out
    // Titles "T a" and "T b" sort a first, although b was inserted first.
    QCOMPARE(document["items"][1]["id"].get<std::string>(), "b");
    // An entry's exact bytes: the map's members in their order, the cipher text left out, and
    // the payload as the store holds it (its metadata folded in).
    QCOMPARE(QByteArray::fromStdString(document["items"][1].dump()),
             QByteArray(R"({"id":"b","title":"T b","category_type":"secureNote","color":0,"created_at":1,)"
                        R"("updated_at":10,"deleted":0,"payload":"{\"title\":\"T b\",\"category_type\":)"
                        R"(\"secureNote\",\"color\":0,\"created_at\":1,\"updated_at\":10,\"deleted\":0}"})"));
    const json &item = document["items"][0];
    QCOMPARE(keysOf(item),
             QStringList({"id", "title", "category_type", "color", "created_at", "updated_at", "deleted", "payload"}));
    const json payload = json::parse(item["payload"].get<std::string>());
    QCOMPARE(QString::fromStdString(payload["note"].get<std::string>()), QStringLiteral("Ünïcode ✓"));
    // The folded payload's title agrees with the entry's title.
    QVERIFY(payload["title"] == item["title"]);
    QCOMPARE(item["deleted"].get<int>(), 0);
}

void BackupServiceTest::exportThenImportRestoresEverything()
{
    run(m_database->insertVaultItem(storedItem("a", 10, false, R"({"note":"one"})")));
    run(m_database->insertVaultItem(storedItem("b", 20, false, R"({"note":"two"})")));
    const QList<VaultItem> before = allItems();
    BackupService service(*m_database, &m_sheet);
    const QRect anchor(1, 2, 3, 4);
    // The anchor is passed through to the share sheet unchanged.
    QCOMPARE(run(service.exportVaultWithOutcome(kFilePassword, anchor)), BackupExportOutcome::exported);
    // Exactly one file is handed to the sheet.
    QCOMPARE(m_sheet.files.size(), 1);
    QCOMPARE(m_sheet.files.first().name, QStringLiteral("drennvale_backup.json"));
    QCOMPARE(m_sheet.files.first().text, QStringLiteral("Drennvale Vault Backup"));
    QCOMPARE(m_sheet.files.first().anchor, anchor);
    const QString content = QString::fromUtf8(m_sheet.files.first().content);

    // Into an empty vault of the same keys: everything comes back, in one batch. A new
    // installation: no database key yet (with one, the missing file would be refused).
    m_database = std::make_unique<SqlCipherDatabaseService>(QTemporaryDir().path() + QStringLiteral("x"), m_clock, 30);
    // Removing the wrapped database key and the open one makes the second database a fresh
    // installation under the same master key.
    m_store.entries().remove(QStringLiteral("db_key_wrapped"));
    CryptoService::forgetOpenDbKey();
    QTemporaryDir second;
    m_database = std::make_unique<SqlCipherDatabaseService>(second.path(), m_clock, 30);
    BackupService into(*m_database);
    // The spy is connected before the import so every changes signal it emits is counted.
    QSignalSpy changes(m_database.get(), &DatabaseService::changes);
    LogRecorder log;
    QVERIFY(imported(into.importVaultWithOutcome(content, kFilePassword)));
    // One signal for the whole import: both items land in a single batch.
    QCOMPARE(changes.count(), 1);
    QVERIFY(log.contains(QStringLiteral("Import: 2 imported, 0 kept (newer locally), 0 unreadable of 2")));
    const QList<VaultItem> after = allItems();
    QCOMPARE(after.size(), 2);
    // Rows are compared by position, so both lists come back in the same order.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(after[i].id, before[i].id);
        QCOMPARE(after[i].updatedAt, before[i].updatedAt);
        QVERIFY(payloadOf(after[i]) == payloadOf(before[i]));
    }
    // The same file again: equal update times go to the file.
    QVERIFY(imported(into.importVaultWithOutcome(content, kFilePassword)));
    QVERIFY(log.contains(QStringLiteral("Import: 2 imported, 0 kept")));
    // The database is closed before second goes out of scope and deletes its folder.
    m_database.reset();
}

void BackupServiceTest::exportCancelledIsNotASuccess()
{
    // Names matching the backup prefix in the shared temporary folder before the export, to
    // compare with afterwards.
    const QStringList before = QDir::temp().entryList({QStringLiteral("drennvale_backup*")});
    m_sheet.outcome = ShareOutcome::cancelled;
    BackupService service(*m_database, &m_sheet);
    LogRecorder log;
    QCOMPARE(run(service.exportVaultWithOutcome(kFilePassword, {})), BackupExportOutcome::cancelled);
    // The file still reached the sheet; only the user's choice makes this a cancellation.
    QCOMPARE(m_sheet.files.size(), 1);
    QVERIFY(log.contains(QStringLiteral("Export: cancelled")));
    // Nothing is left under a fixed name in the shared temporary folder.
    QCOMPARE(QDir::temp().entryList({QStringLiteral("drennvale_backup*")}), before);

    // A sheet failure gives failed, not cancelled, and logs an error line.
    m_sheet.fail = true;
    QCOMPARE(run(service.exportVaultWithOutcome(kFilePassword, {})), BackupExportOutcome::failed);
    QVERIFY(log.contains(QStringLiteral("Export error: ")));
}

void BackupServiceTest::exportNeedsAnUnlockedVault()
{
    // Inserted before locking, because storedItem needs the loaded key.
    run(m_database->insertVaultItem(storedItem("a", 10, false, R"({"note":"one"})")));
    CryptoService::lock();
    BackupService service(*m_database, &m_sheet);
    LogRecorder log;
    QCOMPARE(run(service.exportVaultWithOutcome(kFilePassword, {})), BackupExportOutcome::failed);
    // A locked vault fails before anything is offered to the sheet.
    QVERIFY(m_sheet.files.isEmpty());
    QVERIFY(log.contains(QStringLiteral("Export error: ")));
    // Import is refused too, even of an empty file that emptyItemsIsASuccess accepts when
    // unlocked.
    QVERIFY(!imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array()}}, kFilePassword), kFilePassword)));
}

void BackupServiceTest::badFilesChangeNothing_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("logPrefix");
    // Item n at time 5 would replace the local n stored at time 1, so an accepted file would show
    // up as a changed row.
    const json good = json{{"version", 3}, {"items", json::array({fileItem("n", 5, "{}")})}};
    auto tweaked = [&](const std::function<void(json &)> &tweak) {
        return makeFile(good, kFilePassword, 100000, tweak);
    };
    // A cut-off outer text fails at parsing, before any field is read.
    QTest::newRow("not JSON") << QStringLiteral("{\"salt\":") << "Import error: ";
    QTest::newRow("not an object") << QStringLiteral("[1,2]") << "Import error: ";
    QTest::newRow("no salt") << tweaked([](json &o) { o.erase("salt"); }) << "Import error: missing salt or ciphertext";
    QTest::newRow("no ciphertext") << tweaked([](json &o) { o.erase("ciphertext"); })
                                   << "Import error: missing salt or ciphertext";
    QTest::newRow("no nonce") << tweaked([](json &o) { o.erase("nonce"); }) << "Import error: ";
    // Wrong-length nonce and tag are refused, even though their base64 decodes.
    QTest::newRow("nonce of 11 bytes") << tweaked([](json &o) { o["nonce"] = "AAAAAAAAAAAAAAA="; }) << "Import error: ";
    QTest::newRow("tag of 15 bytes") << tweaked([](json &o) { o["mac"] = "AAAAAAAAAAAAAAAAAAAA"; }) << "Import error: ";
    QTest::newRow("bad base64") << tweaked([](json &o) { o["ciphertext"] = "@@@@"; }) << "Import error: ";
    QTest::newRow("numeric mac") << tweaked([](json &o) { o["mac"] = 5; }) << "Import error: ";
    // The key is really derived with 99999 iterations, so the refusal comes from the count check,
    // not from the tag.
    QTest::newRow("99999 iterations") << makeFile(good, kFilePassword, 99999)
                                      << "Import error: Unsupported kdf_iterations: 99999";
    // The count is changed after sealing with 100000; the log naming the count shows that it is
    // checked before any decryption is tried.
    QTest::newRow("10000001 iterations") << tweaked([](json &o) { o["kdf_iterations"] = 10000001; })
                                         << "Import error: Unsupported kdf_iterations: 10000001";
    QTest::newRow("iterations a text") << tweaked([](json &o) { o["kdf_iterations"] = "600000"; }) << "Import error: ";
    // With no inner version the import treats the document as version 1 and refuses it.
    QTest::newRow("inner version absent")
        << makeFile(json{{"items", json::array()}}, kFilePassword) << "Import error: unsupported backup version 1";
    QTest::newRow("inner version 4") << makeFile(json{{"version", 4}, {"items", json::array()}}, kFilePassword)
                                     << "Import error: unsupported backup version 4";
    // Decryption succeeds, but the inner text is cut off after a comma.
    QTest::newRow("inner not JSON") << makeFile(QByteArray("{\"version\":3,"), kFilePassword) << "Import error: ";
    QTest::newRow("items not a list") << makeFile(json{{"version", 3}, {"items", "x"}}, kFilePassword)
                                      << "Import error: ";
    // A bad element after good ones: nothing is written, not even the good ones before it.
    QTest::newRow("element not an object")
        << makeFile(json{{"version", 3}, {"items", json::array({fileItem("n", 5, "{}"), 7})}}, kFilePassword)
        << "Import error: ";
    json wrongKind = fileItem("m", 5, "{}");
    wrongKind["updated_at"] = "yesterday";
    QTest::newRow("element of the wrong kind")
        << makeFile(json{{"version", 3}, {"items", json::array({fileItem("n", 5, "{}"), wrongKind})}}, kFilePassword)
        << "Import error: ";
    json noId = fileItem("m", 5, "{}");
    noId.erase("id");
    QTest::newRow("element without id") << makeFile(json{{"version", 3},
                                                         {"items", json::array({fileItem("n", 5, "{}"), noId})}},
                                                    kFilePassword)
                                        << "Import error: ";
    // Inserting right after the opening brace adds an unread outer member; its string must still
    // follow JSON escape rules, or the whole file is refused.
    QTest::newRow("outer lone surrogate")
        << tweaked([](json &) {}).insert(1, QStringLiteral("\"x\":\"\\udc00\",")) << "Import error: ";
    QTest::newRow("outer high surrogate alone")
        << tweaked([](json &) {}).insert(1, QStringLiteral("\"x\":\"\\ud800\\u0041\",")) << "Import error: ";
    QTest::newRow("outer unknown escape")
        << tweaked([](json &) {}).insert(1, QStringLiteral("\"x\":\"\\q\",")) << "Import error: ";
    // Of the two items lists the last one counts (see "the last of duplicate item lists"), so its
    // bad second element is what fails the import.
    QTest::newRow("items after a bad element of the last list")
        << makeFile(QByteArray(R"({"version":3,"items":[{"id":"n"}],"items":[{"id":"m"},[]]})"), kFilePassword)
        << "Import error: A backup item is not an object";
    QTest::newRow("outer nested too deep") << QString::fromLatin1(DeepJson::deepThenAnotherKey()) << "Import error: ";
    // The deep member is placed ahead of the real fields by dropping the file's opening brace and
    // prefixing its own.
    QTest::newRow("outer field nested too deep")
        << QStringLiteral("{\"extra\":") + QString::fromLatin1(DeepJson::lists(65)) + QLatin1Char(',') +
               tweaked([](json &) {}).mid(1)
        << "Import error: ";
    QTest::newRow("inner nested too deep")
        << makeFile("{\"version\":3,\"items\":[{\"id\":\"n\",\"x\":" + DeepJson::objects(90000) + "}]}", kFilePassword)
        << "Import error: ";
    // Stored, it could never be read back: the item counts as unreadable.
    QTest::newRow("payload nested too deep")
        << makeFile(
               json{{"version", 3},
                    {"items", json::array({fileItem("n", 5, QString::fromLatin1(DeepJson::deepThenAnotherKey()))})}},
               kFilePassword)
        << "Import: 0 imported, 0 kept (newer locally), 1 unreadable of 1";
    // A payload must be a JSON object; a list counts as unreadable.
    QTest::newRow("payload not an object")
        << makeFile(json{{"version", 3}, {"items", json::array({fileItem("n", 5, "[1]")})}}, kFilePassword)
        << "Import: 0 imported, 0 kept (newer locally), 1 unreadable of 1";
    // 67,108,865 one-byte characters, one over the limit.
    QTest::newRow("over 64 MiB") << QString(64 * 1024 * 1024 + 1, QLatin1Char(' ')) << "Import error: ";
    // Fewer characters than the limit, more bytes in UTF-8.
    QTest::newRow("over 64 MiB in UTF-8") << QString(BackupFileFormat::kMaxFileBytes / 3 + 1, QChar(0x20AC))
                                          << "Import error: The backup file is larger than 64 MiB";
}

void BackupServiceTest::badFilesChangeNothing()
{
    QFETCH(QString, content);
    QFETCH(QString, logPrefix);
    // The local item the good file would replace, so a partial write would show in the rows.
    run(m_database->insertVaultItem(storedItem("n", 1, false, R"({"note":"local"})")));
    const QList<VaultItem> before = allItems();
    QSignalSpy changes(m_database.get(), &DatabaseService::changes);
    BackupService service(*m_database);
    LogRecorder log;
    QVERIFY(!imported(service.importVaultWithOutcome(content, kFilePassword)));
    // On failure the message includes every logged line.
    QVERIFY2(log.contains(logPrefix), qPrintable(log.lines().join('\n')));
    QCOMPARE(changes.count(), 0);
    // Rows equal the earlier ones field by field, so no write took place.
    QCOMPARE(allItems(), before);
}

void BackupServiceTest::wrongPasswordChangesNothing()
{
    run(m_database->insertVaultItem(storedItem("n", 1, false, R"({"note":"local"})")));
    const QList<VaultItem> before = allItems();
    const QString content =
        makeFile(json{{"version", 3}, {"items", json::array({fileItem("n", 5, "{}")})}}, kFilePassword);
    QSignalSpy changes(m_database.get(), &DatabaseService::changes);
    BackupService service(*m_database);
    // The same password without its blanks derives another key; the tag check fails and nothing is
    // written.
    QVERIFY(!imported(service.importVaultWithOutcome(content, kFilePassword.trimmed())));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(allItems(), before);
}

void BackupServiceTest::lenientOuterFields()
{
    // Outer version 7 is not read; no iteration count means 100000.
    const QString content = makeFile(json{{"version", 3}, {"items", json::array({fileItem("x", 5, R"({"a":1})")})}},
                                     kFilePassword, 100000, [](json &o) {
                                         // The outer version is ignored; only the inner one
                                         // decides.
                                         o["version"] = 7;
                                         // Without kdf_iterations the import uses 100000, the
                                         // count makeFile sealed with, so decryption succeeds.
                                         o.erase("kdf_iterations");
                                     });
    BackupService service(*m_database);
    QVERIFY(imported(service.importVaultWithOutcome(content, kFilePassword)));
    QCOMPARE(allItems().size(), 1);
    QCOMPARE(payloadOf(allItems().first())["a"].get<int>(), 1);
}

void BackupServiceTest::emptyItemsIsASuccess()
{
    QSignalSpy changes(m_database.get(), &DatabaseService::changes);
    BackupService service(*m_database);
    // An empty list and a missing list are both a successful import of nothing, and neither emits
    // a changes signal.
    QVERIFY(imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array()}}, kFilePassword), kFilePassword)));
    QVERIFY(imported(service.importVaultWithOutcome(makeFile(json{{"version", 3}}, kFilePassword), kFilePassword)));
    QCOMPARE(changes.count(), 0);
    // An export of a vault without active items is a valid file with no items.
    const json outer = json::parse(run(service.createExportContent(kFilePassword)).toStdString());
    QVERIFY(outer.contains("ciphertext"));
}

void BackupServiceTest::unusualButValidFilesImport_data()
{
    QTest::addColumn<QString>("content");
    const json good = json{{"version", 3}, {"items", json::array({fileItem("n", 5, "{}")})}};
    QString escaped = makeFile(good, kFilePassword);
    // Only the base64 values hold capitals and slashes.
    escaped.replace(QLatin1Char('A'), QStringLiteral("\\u0041")).replace(QLatin1Char('/'), QStringLiteral("\\/"));
    escaped.replace(QStringLiteral("\"salt\""), QStringLiteral("\"\\u0073alt\""));
    // Unread outer members with a surrogate pair, escapes and an exponent number are accepted.
    escaped.insert(1, QStringLiteral("\"x\":\"\\ud83d\\ude00\\n\\t\\\"\",\"y\":-1.5e3,"));
    QTest::newRow("escapes in the outer texts") << escaped;
    // 1001 empty lists side by side: wide, not deep.
    const QByteArray wide = "[" + QByteArray("[],").repeated(1000) + "[]]";
    // The item carries an unread junk member and a title given twice, once as an object; it still
    // imports with only id and payload as real fields.
    QTest::newRow("unread members of any shape in an item") << makeFile(
        R"({"version":3,"items":[{"junk":)" + wide + R"(,"id":"n","title":{"a":[1]},"title":"T","payload":"{}"}]})",
        kFilePassword);
    // The first items list holds a bad element, but only the last list is imported.
    QTest::newRow("the last of duplicate item lists")
        << makeFile(QByteArray(R"({"version":3,"items":[7],"items":[{"id":"n"}]})"), kFilePassword);
    // The items come before the version, so they are read before the document's version is known.
    QTest::newRow("version after the items")
        << makeFile(QByteArray(R"({"items":[{"id":"n","payload":"{}"}],"version":3})"), kFilePassword);
    QTest::newRow("a wide payload") << makeFile(
        json{{"version", 3}, {"items", json::array({fileItem("n", 5, QString::fromLatin1("{\"a\":" + wide + "}"))})}},
        kFilePassword);
}

void BackupServiceTest::unusualButValidFilesImport()
{
    QFETCH(QString, content);
    BackupService service(*m_database);
    LogRecorder log;
    QVERIFY2(imported(service.importVaultWithOutcome(content, kFilePassword)), qPrintable(log.lines().join('\n')));
    // Every row imports exactly its one item.
    QVERIFY2(log.contains(QStringLiteral("Import: 1 imported, 0 kept (newer locally), 0 unreadable of 1")),
             qPrintable(log.lines().join('\n')));
    QCOMPARE(allItems().size(), 1);
    QCOMPARE(allItems().first().id, QStringLiteral("n"));
}

void BackupServiceTest::badLastItemAfterManyBatchesChangesNothing_data()
{
    QTest::addColumn<QByteArray>("lastItem");
    QTest::addColumn<QString>("logPrefix");
    // Both a number and a list are rejected with the same message.
    QTest::newRow("not an object") << QByteArray("7") << "Import error: A backup item is not an object";
    QTest::newRow("a list") << QByteArray("[]") << "Import error: A backup item is not an object";
    QTest::newRow("no id") << QByteArray(R"({"title":"x"})") << "Import error: ";
    QTest::newRow("update time of the wrong kind")
        << QByteArray(R"({"id":"z","updated_at":"now"})") << "Import error: ";
    // A payload given as an object rather than a JSON text is refused with its own message.
    QTest::newRow("payload not a text") << QByteArray(R"({"id":"z","payload":{}})")
                                        << "Import error: A backup item's \"payload\" must be a text";
}

// Several batches are written before the last item is read: its failure rolls them all back,
// and the store is exactly as it was, local items the file would have replaced included.
void BackupServiceTest::badLastItemAfterManyBatchesChangesNothing()
{
    QFETCH(QByteArray, lastItem);
    QFETCH(QString, logPrefix);
    // item-0 is also in the file with a newer time, so a partly applied import would change it.
    run(m_database->insertVaultItem(storedItem("item-0", 1, false, R"({"note":"local"})")));
    run(m_database->insertVaultItem(storedItem("item-700", 1, true, R"({"note":"local tombstone"})")));
    run(m_database->insertVaultItem(storedItem("other", 1, false, R"({"note":"other"})")));
    const QList<VaultItem> before = allItems();
    QByteArray inner = R"({"version":3,"items":[)";
    // The inner text is built by hand so the last element can be any bytes. Three full batches of
    // good items come before it.
    for (int i = 0; i < 3 * BackupImportBatch::kMaxItems; ++i)
        inner +=
            QByteArray::fromStdString(fileItem(QStringLiteral("item-%1").arg(i), 5, R"({"note":"file"})").dump()) + ',';
    inner += lastItem + "]}";
    QSignalSpy changes(m_database.get(), &DatabaseService::changes);
    BackupService service(*m_database);
    LogRecorder log;
    QVERIFY(!imported(service.importVaultWithOutcome(makeFile(inner, kFilePassword), kFilePassword)));
    QVERIFY2(log.contains(logPrefix), qPrintable(log.lines().join('\n')));
    // No signal: the earlier batches were never announced.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(allItems(), before);
    // The store takes writes again: no transaction was left open.
    run(m_database->insertVaultItem(storedItem("after", 1, false, "{}")));
    QCOMPARE(allItems().size(), before.size() + 1);
}

void BackupServiceTest::manyItemsAcrossBatches()
{
    // Ids repeat within a batch and across batches; the last copy in the file wins, as one
    // write per element would have it.
    const int count = 2 * BackupImportBatch::kMaxItems + 100;
    json items = json::array();
    QHash<QString, QString> expected;
    for (int i = 0; i < count; ++i) {
        // With k = count / 3, elements i and i + k share an id. Each id appears three times, and
        // four times for the first count % 3 ids, so copies fall within and across batches.
        const QString id = QStringLiteral("item-%1").arg(i % (count / 3));
        const QString note = QStringLiteral("copy %1").arg(i);
        items.push_back(fileItem(id, 5, QStringLiteral(R"({"note":"%1"})").arg(note)));
        // insert replaces the value, so expected keeps each id's last note in file order.
        expected.insert(id, note);
    }
    QSignalSpy changes(m_database.get(), &DatabaseService::changes);
    BackupService service(*m_database);
    LogRecorder log;
    QVERIFY(imported(service.importVaultWithOutcome(makeFile(json{{"version", 3}, {"items", items}}, kFilePassword),
                                                    kFilePassword)));
    // Each element counts as imported, so the count exceeds the number of rows.
    QVERIFY2(log.contains(QStringLiteral("Import: %1 imported, 0 kept (newer locally), 0 unreadable of %1").arg(count)),
             qPrintable(log.lines().join('\n')));
    // One signal for the whole import, though it spans several batches.
    QCOMPARE(changes.count(), 1);
    QHash<QString, QString> notes;
    for (const VaultItem &item : allItems())
        notes.insert(item.id, noteOf(item));
    QCOMPARE(notes, expected);
}

void BackupServiceTest::newerLocalItemsAreKept_data()
{
    QTest::addColumn<qint64>("fileUpdatedAt");
    QTest::addColumn<bool>("fileWins");
    // The stored item is a tombstone at time 200.
    QTest::newRow("file newer revives a tombstone") << qint64(300) << true;
    QTest::newRow("tie goes to the file") << qint64(200) << true;
    QTest::newRow("tombstone newer stays") << qint64(100) << false;
}

void BackupServiceTest::newerLocalItemsAreKept()
{
    QFETCH(qint64, fileUpdatedAt);
    QFETCH(bool, fileWins);
    run(m_database->insertVaultItem(storedItem("x", 200, true, R"({"note":"local"})")));
    BackupService service(*m_database);
    LogRecorder log;
    QVERIFY(imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array({fileItem("x", fileUpdatedAt, R"({"note":"file"})")})}},
                 kFilePassword),
        kFilePassword)));
    const VaultItem item = allItems().first();
    // The file's item is not deleted, so winning revives the tombstone.
    QCOMPARE(item.deleted, !fileWins);
    QCOMPARE(noteOf(item), fileWins ? QStringLiteral("file") : QStringLiteral("local"));
    // A tombstone kept because it is newer counts as kept, not as unreadable.
    QVERIFY(log.contains(fileWins ? QStringLiteral("Import: 1 imported, 0 kept")
                                  : QStringLiteral("Import: 0 imported, 1 kept")));
}

void BackupServiceTest::repeatedIdsMeetTheirOwnStoredTimes_data()
{
    // Stored: "a" changed at 100, "b" at 300. The file's items in order, as id:time:note; the
    // last one of an id that is not older than its stored one wins, each id compared with its
    // own stored time however the ids follow one another.
    QTest::addColumn<QStringList>("fileItems");
    QTest::addColumn<QString>("noteOfA");
    QTest::addColumn<QString>("noteOfB");
    // Each time exceeds the stored 100, so the last copy, a3, wins.
    QTest::newRow("one id in a row") << QStringList{"a:150:a1", "a:160:a2", "a:170:a3"} << "a3"
                                     << "local b";
    // a2 at 50 is older than the stored 100 and is skipped; a1 stays.
    QTest::newRow("an older one last") << QStringList{"a:150:a1", "a:50:a2"} << "a1"
                                       << "local b";
    // a2 wins at 150 over the stored 100 although a1 came earlier at 200. b at 200 is older than
    // its stored 300, so local b stays.
    QTest::newRow("ids taking turns") << QStringList{"a:200:a1", "b:200:b1", "a:150:a2"} << "a2"
                                      << "local b";
    // b2 at 350 beats the stored 300 and is last, although b1 had 400. a2 at 90 is below the
    // stored 100 and is skipped, so a1 stays.
    QTest::newRow("turns, the other newer") << QStringList{"b:400:b1", "a:120:a1", "b:350:b2", "a:90:a2"} << "a1"
                                            << "b2";
}

void BackupServiceTest::repeatedIdsMeetTheirOwnStoredTimes()
{
    QFETCH(QStringList, fileItems);
    QFETCH(QString, noteOfA);
    QFETCH(QString, noteOfB);
    run(m_database->insertVaultItem(storedItem("a", 100, false, R"({"note":"local a"})")));
    run(m_database->insertVaultItem(storedItem("b", 300, false, R"({"note":"local b"})")));
    json items = json::array();
    for (const QString &entry : fileItems) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        // Each entry is split into id, update time and note.
        items.push_back(fileItem(parts[0], parts[1].toLongLong(), QStringLiteral(R"({"note":"%1"})").arg(parts[2])));
    }
    BackupService service(*m_database);
    QVERIFY(imported(service.importVaultWithOutcome(makeFile(json{{"version", 3}, {"items", items}}, kFilePassword),
                                                    kFilePassword)));
    QMap<QString, QString> notes;
    for (const VaultItem &item : allItems())
        notes.insert(item.id, noteOf(item));
    QCOMPARE(notes.value(QStringLiteral("a")), noteOfA);
    QCOMPARE(notes.value(QStringLiteral("b")), noteOfB);
}

void BackupServiceTest::itemWithoutPayload()
{
    // With no payload at all, the stored payload is built from the item's map alone.
    json element = fileItem("p", 5, "");
    element.erase("payload");
    BackupService service(*m_database);
    QVERIFY(imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array({element})}}, kFilePassword), kFilePassword)));
    // Kept as an item of its own metadata, not as a row the store cannot read back.
    QCOMPARE(allItems().size(), 1);
    QCOMPARE(allItems().first().title, QStringLiteral("T p"));
    // The payload built for the item holds its title, so the row reads back like any other.
    QCOMPARE(QString::fromStdString(payloadOf(allItems().first())["title"].get<std::string>()), QStringLiteral("T p"));
}

void BackupServiceTest::payloadsGetTheItemsMetadata_data()
{
    // The stored payload is the file's payload with the item's map folded in; a payload that
    // already holds the map's values is kept as the file has it, byte for byte.
    const QString holding = QStringLiteral(R"({ "note" : "n", "title":"T p","category_type":"secureNote",)"
                                           R"("color":4283215859,"created_at":1,"updated_at":5,"deleted":0})");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("stored"); // empty: the folded object, compared by its members
    QTest::newRow("no metadata") << QStringLiteral(R"({"note":"n"})") << QString();
    // Stale values and a color of another kind are replaced by the map's values.
    QTest::newRow("other metadata") << QStringLiteral(R"({"note":"n","title":"Old","deleted":1,"color":[1]})")
                                    << QString();
    // "5" as a text is not the map's 5, so the member is replaced.
    QTest::newRow("metadata of another kind") << QStringLiteral(R"({"note":"n","updated_at":"5"})") << QString();
    QTest::newRow("holding the metadata") << holding << holding;
}

void BackupServiceTest::payloadsGetTheItemsMetadata()
{
    QFETCH(QString, payload);
    QFETCH(QString, stored);
    BackupService service(*m_database);
    QVERIFY(imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array({fileItem("p", 5, payload)})}}, kFilePassword),
        kFilePassword)));
    const VaultItem item = run(m_database->getVaultItem(QStringLiteral("p"))).value();
    const QString text = CipherText::openText(item.encryptedPayload, *CryptoService::loadedKey());
    // A non-empty stored column means the exact text is expected.
    if (!stored.isEmpty()) {
        QCOMPARE(text, stored);
        return;
    }
    const json expected = {{"note", "n"},           {"title", "T p"},  {"category_type", "secureNote"},
                           {"color", 4283215859LL}, {"created_at", 1}, {"updated_at", 5},
                           {"deleted", 0}};
    json object = json::parse(text.toStdString());
    // Equal member counts show the metadata replaced stale members rather than adding duplicates.
    QCOMPARE(keysOf(object).size(), keysOf(expected).size());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(QString::fromStdString(object.at(it.key()).dump()), QString::fromStdString(it.value().dump()));
    // The row's own columns come from the file's map, not from the payload.
    QCOMPARE(item.title, QStringLiteral("T p"));
    QCOMPARE(item.updatedAt, qint64(5));
    QVERIFY(!item.deleted);
}

void BackupServiceTest::foldingKeepsEveryValuesBytes_data()
{
    // A payload without the item's metadata gets it spliced in: every value it held keeps its
    // bytes, numbers that a double cannot hold and escapes included.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArrayList>("kept"); // texts the stored payload holds byte for byte
    QTest::addColumn<int>("members");         // how many members the stored payload has
    // Members counts the payload's own members plus the six metadata members, for example 1 + 6 =
    // 7 here.
    QTest::newRow("big integer") << QByteArray(R"({"n":123456789012345678901234567890})")
                                 << QByteArrayList{R"("n":123456789012345678901234567890)"} << 7;
    QTest::newRow("negative zero") << QByteArray(R"({"z":-0,"y":-0.0})") << QByteArrayList{R"("z":-0,"y":-0.0)"} << 8;
    QTest::newRow("trailing zero") << QByteArray(R"({"f":1.10})") << QByteArrayList{R"("f":1.10)"} << 7;
    QTest::newRow("exponents") << QByteArray(R"({"e":1E+2,"g":1.5e300,"h":5e-324})")
                               << QByteArrayList{R"("e":1E+2,"g":1.5e300,"h":5e-324)"} << 9;
    QTest::newRow("unicode escapes") << QByteArray(R"({"u":"\u00e9\ud83d\ude00\n\/","v":"é"})")
                                     << QByteArrayList{R"("u":"\u00e9\ud83d\ude00\n\/","v":"é")"} << 8;
    // Only top-level members are metadata: the nested "title" is left alone, and only o plus the
    // six metadata members are counted.
    QTest::newRow("nested objects") << QByteArray(R"({"o":{"a":[1.0,{"b":-0,"title":"inner"}],"t":1.10}})")
                                    << QByteArrayList{R"("o":{"a":[1.0,{"b":-0,"title":"inner"}],"t":1.10})"} << 7;
    // Blanks and line breaks up to the closing brace survive; the metadata goes after them.
    QTest::newRow("blanks") << QByteArray("{ \"a\" : 1.10 ,\n\t\"b\":[ ] \n}")
                            << QByteArrayList{"{ \"a\" : 1.10 ,\n\t\"b\":[ ] \n"} << 8;
    // In an empty object the metadata is added without a leading comma, giving six members.
    QTest::newRow("empty object") << QByteArray("{ }") << QByteArrayList{"{ "} << 6;
    QTest::newRow("stale metadata among the values")
        << QByteArray(R"({"a":1.10, "title" : "Old" ,"color":[1.10],"b":-0,"deleted":true})")
        << QByteArrayList{R"({"a":1.10, "title" : "T p" ,"color":4283215859,"b":-0,"deleted":0)"} << 8;
    // 1.0 equals the item's 1, but the store reads its times as integers only.
    QTest::newRow("a time as a real") << QByteArray(R"({"created_at":1.0,"n":1.10})")
                                      << QByteArrayList{R"({"created_at":1,"n":1.10)"} << 7;
}

void BackupServiceTest::foldingKeepsEveryValuesBytes()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArrayList, kept);
    QFETCH(int, members);
    BackupService service(*m_database);
    QVERIFY(imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array({fileItem("p", 5, QString::fromUtf8(payload))})}},
                 kFilePassword),
        kFilePassword)));
    const VaultItem item = run(m_database->getVaultItem(QStringLiteral("p"))).value();
    const QByteArray stored = CipherText::openText(item.encryptedPayload, *CryptoService::loadedKey()).toUtf8();
    // Each kept text must appear in the stored payload byte for byte.
    for (const QByteArray &text : kept)
        QVERIFY2(stored.contains(text), stored.constData());
    const json object = json::parse(stored.toStdString());
    // The member count shows no metadata member was duplicated.
    QCOMPARE(int(object.size()), members);
    const json expected = {{"title", "T p"},        {"category_type", "secureNote"},
                           {"color", 4283215859LL}, {"created_at", 1},
                           {"updated_at", 5},       {"deleted", 0}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(object.at(it.key()) == it.value(), it.key().c_str()); // 1.0 is 1
    QCOMPARE(item.title, QStringLiteral("T p"));
}

void BackupServiceTest::aNumberPastADoublesRangeIsUnreadable()
{
    // 1e400 is no number the store's reader takes: such a payload would be kept but never listed,
    // so it counts as unreadable, folded or not.
    BackupService service(*m_database);
    LogRecorder log;
    // 1e300 fits in a double while 1e400 does not, so the two items differ only in range.
    const json items = json::array({fileItem("big", 5, R"({"e":1e400})"), fileItem("ok", 5, R"({"e":1e300})")});
    QVERIFY(imported(service.importVaultWithOutcome(makeFile(json{{"version", 3}, {"items", items}}, kFilePassword),
                                                    kFilePassword)));
    // One readable item is enough for the outcome to be imported.
    QVERIFY(log.contains(QStringLiteral("Import: 1 imported, 0 kept (newer locally), 1 unreadable of 2")));
    QCOMPARE(allItems().size(), 1);
    QCOMPARE(allItems().first().id, QStringLiteral("ok"));
}

void BackupServiceTest::versionTwoFiles()
{
    // A version-2 item carries encrypted_payload sealed under the vault key itself; this one is
    // sealed with the loaded key.
    const QString readable = storedItem("r", 5, false, R"({"note":"mine"})").encryptedPayload;
    const SecureBytes otherKey = SecureRandom::bytes(32);
    // Sealed with a random key, so the vault cannot open it and the item counts as unreadable.
    const QString foreign = CipherText::sealText(QStringLiteral(R"({"note":"theirs"})"), otherKey);
    auto v2Item = [](const QString &id, const QString &encrypted) {
        json item = fileItem(id, 5, "");
        item.erase("payload");
        item["encrypted_payload"] = encrypted.toStdString();
        return item;
    };
    BackupService service(*m_database);
    LogRecorder log;
    QVERIFY(imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 2}, {"items", json::array({v2Item("r", readable), v2Item("f", foreign)})}},
                 kFilePassword),
        kFilePassword)));
    // The readable item is imported and the foreign one is skipped, not fatal.
    QVERIFY(log.contains(QStringLiteral("Import: 1 imported, 0 kept (newer locally), 1 unreadable of 2")));
    QCOMPARE(allItems().size(), 1);
    QCOMPARE(noteOf(allItems().first()), QStringLiteral("mine"));

    // A file of another vault altogether: nothing readable, false.
    QVERIFY(!imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 2}, {"items", json::array({v2Item("f", foreign)})}}, kFilePassword), kFilePassword)));
}

void BackupServiceTest::errorsNeverQuoteDecryptedText()
{
    BackupService service(*m_database);
    LogRecorder log;
    // The inner text breaks right after a member named with the marker, so a parse error that
    // quoted its input would include it.
    QVERIFY(!imported(service.importVaultWithOutcome(
        makeFile(QByteArray("{\"version\":3,\"SECRET-MARKER\""), kFilePassword), kFilePassword)));
    // The payload is not JSON and the title is an array, so the element is of the wrong kind while
    // holding the marker in both.
    json element = fileItem("s", 5, "SECRET-MARKER");
    element["title"] = json::array({"SECRET-MARKER"});
    QVERIFY(!imported(service.importVaultWithOutcome(
        makeFile(json{{"version", 3}, {"items", json::array({element})}}, kFilePassword), kFilePassword)));
    // One line per failed import, and neither quotes the marker.
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(!log.lines().join('\n').contains(QLatin1String("SECRET")));
}

void BackupServiceTest::readImportFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.json"));
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // UTF-8 bytes, read back as é.
    file.write("{\"salt\":\"é\"}");
    file.close();
    QCOMPARE(BackupService::readImportFile(good), std::optional<QString>(QStringLiteral("{\"salt\":\"é\"}")));

    const QString big = dir.filePath(QStringLiteral("big.json"));
    QFile bigFile(big);
    QVERIFY(bigFile.open(QIODevice::WriteOnly));
    // One byte over the limit makes the size check refuse the file before reading it.
    QVERIFY(bigFile.resize(BackupFileFormat::kMaxFileBytes + 1)); // sparse: no real 64 MiB written
    bigFile.close();
    LogRecorder log;
    QCOMPARE(BackupService::readImportFile(big), std::nullopt);
    QVERIFY(log.contains(QStringLiteral("Import error: the backup file is larger than 64 MiB")));

    const QString latin = dir.filePath(QStringLiteral("latin.json"));
    QFile latinFile(latin);
    QVERIFY(latinFile.open(QIODevice::WriteOnly));
    // A lone Latin-1 byte is not valid UTF-8, so the file is refused rather than decoded with a
    // replacement character.
    latinFile.write("{\"salt\":\"\xE9\"}");
    latinFile.close();
    QCOMPARE(BackupService::readImportFile(latin), std::nullopt);
    // A missing file gives no value instead of an empty text.
    QCOMPARE(BackupService::readImportFile(dir.filePath(QStringLiteral("missing.json"))), std::nullopt);
}

QTEST_GUILESS_MAIN(BackupServiceTest)
#include "tst_backup_service.moc"
