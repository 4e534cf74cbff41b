/*
 * Tests SqlCipherDatabaseService as the vault's item store. The tests cover how it keeps the
 * database key, locked and unlocked; how it sets aside files it cannot read; and how it converts
 * unencrypted and version 1 files. They also cover item writes with their change signals, batch
 * writes in one transaction, payload checks, metadata folding, tombstones, a shared open and a
 * delayed close. Two subclasses hook into the service: CountingStore counts calls to initDB and
 * can make one fail, and CutStore makes the Nth copy, rename or remove fail. Each test gets a
 * fresh temporary folder and a fresh CountingStore with a 30 ms close delay, built by init after
 * the key entries are restored from the post-setup snapshot.
 */
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "core/sql/SqlConnection.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DbKeyUnavailableException.h"
#include "services/vault/ItemPayloadFormatError.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "services/vault/VaultLockedError.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <nlohmann/json.hpp>

using TaskRunner::run;

namespace {

const QString kPassword = QStringLiteral("store password");

// Builds an item's JSON with fixed times (created 10, updated 20) and deleted 0. Extra members are
// spliced in before the closing brace, so they must start with a comma. For example,
// payloadJson("A", 5) gives
// {"title":"A",...,"color":5,"created_at":10,"updated_at":20,"deleted":0}.
QString payloadJson(const QString &title, qint64 color = 0, const QString &extra = QString())
{
    return QStringLiteral(
               R"({"title":"%1","category_type":"credential","color":%2,"created_at":10,"updated_at":20,"deleted":0%3})")
        .arg(title)
        .arg(color)
        .arg(extra);
}

// Counts opens; a store whose opener can be told to fail once.
class CountingStore : public SqlCipherDatabaseService {
public:
    using SqlCipherDatabaseService::SqlCipherDatabaseService;
    // Counts every call to initDB, including failed ones.
    int opens = 0;
    bool failNext = false;
    // The 10 ms sleep keeps an open pending long enough for callers that arrive together to
    // overlap on it. failNext is cleared before the throw, so exactly one open fails and the next
    // one goes through to the real initDB.
    QCoro::Task<std::shared_ptr<VaultDatabase>> initDB() override
    {
        ++opens;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (failNext) {
            failNext = false;
            throw std::runtime_error("open failed");
        }
        co_return co_await SqlCipherDatabaseService::initDB();
    }
};

// A store whose conversion file steps (copy, rename, remove) can be cut: the Nth from now fails.
class CutStore : public SqlCipherDatabaseService {
public:
    using SqlCipherDatabaseService::SqlCipherDatabaseService;
    // Counts every copy, rename and remove the service makes through the overrides below.
    int steps = 0;
    // 0 never fails, since the count is at least 1 once a step has run.
    int failAt = 0;

protected:
    // Fails exactly the call whose count equals failAt: with failAt 3 the third file step fails,
    // and later ones run normally.
    bool step()
    {
        ++steps;
        return steps != failAt;
    }
    bool copyFile(const QString &from, const QString &to) override
    {
        // Short-circuits: a cut step skips the real operation and reports failure to the service.
        return step() && SqlCipherDatabaseService::copyFile(from, to);
    }
    bool renameFile(const QString &from, const QString &to) override
    {
        return step() && SqlCipherDatabaseService::renameFile(from, to);
    }
    bool removeFile(const QString &path) override { return step() && SqlCipherDatabaseService::removeFile(path); }
};

} // namespace

class TestDatabaseService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<InMemorySecureStore> store;
    InMemoryPreferences preferences;
    FakeClock clock;
    QMap<QString, QString> vaultEntries;
    // Rebuilt in init and destroyed in cleanup, so no test reuses another test's open database.
    std::unique_ptr<CountingStore> service;

    // Dereferences the loaded vault key, so it may only be called while unlocked.
    SecureBytes key() { return *CryptoService::loadedKey(); }
    // Seals with the vault key, as the service expects item payloads to be sealed.
    QString encrypted(const QString &json) { return CipherText::sealText(json, key()); }
    VaultItem item(const QString &id, const QString &title, qint64 color = 0)
    {
        // The metadata fields match what payloadJson writes, so folding leaves such an item's
        // payload as it is (metadataFolding relies on this).
        VaultItem v;
        v.id = id;
        v.title = title;
        v.color = color;
        v.createdAt = 10;
        v.updatedAt = 20;
        v.encryptedPayload = encrypted(payloadJson(title, color));
        return v;
    }
    QString path() { return dir->filePath(QStringLiteral("drennvale.db")); }
    void unlock()
    {
        if (!CryptoService::isUnlocked())
            QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
    }
    // Rows straight from the file, with the key the store stored.
    QList<SqlConnection::Row> rawRows(const QString &sql, const QString &dbKey)
    {
        // Bypasses the service and always keys with the current format, so it reads only files the
        // service has written or converted.
        auto connection = SqlConnection::open(path());
        connection->key(dbKey, SqlCipherFormat::kCurrent);
        return connection->query(sql);
    }
    // The database key as the store keeps it: db_key_wrapped, opened with the vault key. It needs
    // both an unlocked vault and a wrapped entry.
    QString storedDbKey() { return CipherText::openText(store->entries().value("db_key_wrapped"), key()); }
    // A version 1 file encrypted with a clear key, as an earlier version left it (in the earlier
    // file format, which the store converts).
    void writeVersion1File(const QString &dbKey, const QList<QStringList> &rows, bool plaintext = false)
    {
        // With plaintext set, the file is never keyed and stays an ordinary SQLite file.
        auto connection = SqlConnection::open(path());
        if (!plaintext)
            connection->key(dbKey, SqlCipherFormat::kEarlier);
        // The eight-column layout of version 1, with metadata in clear columns beside the
        // encrypted payload.
        connection->execute(QStringLiteral(
            "CREATE TABLE VaultItems (id TEXT PRIMARY KEY, title TEXT, category_type TEXT, encrypted_payload TEXT, "
            "color INTEGER, created_at INTEGER, updated_at INTEGER, deleted INTEGER)"));
        for (const QStringList &row : rows) {
            // Each row holds strings in column order: id, title, category_type, payload, color,
            // created_at, updated_at, deleted. The last four are converted to integers.
            connection->execute(QStringLiteral("INSERT INTO VaultItems VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                                {row[0], row[1], row[2], row[3], row[4].toLongLong(), row[5].toLongLong(),
                                 row[6].toLongLong(), row[7].toLongLong()});
        }
        connection->execute(QStringLiteral("PRAGMA user_version = 1"));
        connection->close();
    }

private slots:
    void initTestCase()
    {
        // Silences debug logging for the run.
        DebugLog::silence();
        store = std::make_unique<InMemorySecureStore>();
        CryptoService::install(*store, preferences);
        // The vault is set up once. init restores the store entries this leaves, so each test
        // starts with no database key stored.
        run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        vaultEntries = store->entries();
    }

    void init()
    {
        // Unlocks before restoring entries, since a test may end locked.
        unlock();
        store->entries() = vaultEntries;
        // Makes each new service find its database key in the store, not in a key left open by the
        // previous test.
        CryptoService::forgetOpenDbKey();
        dir = std::make_unique<QTemporaryDir>();
        // The third argument is the close delay in milliseconds, as
        // closesOnlyWhenStillLockedAfterTheDelay shows.
        service = std::make_unique<CountingStore>(dir->path(), clock, 30);
    }

    void cleanup() { service.reset(); }

    void firstOpenWhileUnlocked()
    {
        // An empty folder gets a new database. While unlocked, its key is stored only in wrapped
        // form and stays open in CryptoService.
        QVERIFY(run(service->getAllVaultItems()).isEmpty());
        QVERIFY(store->entries().contains("db_key_wrapped"));
        QVERIFY(!store->entries().contains("db_key"));
        QVERIFY(CryptoService::hasOpenDbKey());
        QVERIFY(!SqlCipherDatabaseService::isPlaintextDatabase(path()));
        // A new file is created at schema version 2, with just the two columns.
        QCOMPARE(rawRows("PRAGMA user_version", storedDbKey()).first().first().toInt(), 2);
        QCOMPARE(rawRows("PRAGMA table_info('VaultItems')", storedDbKey()).size(), 2);
    }

    void firstOpenWhileLockedKeepsAClearKeyUntilUnlocked()
    {
        CryptoService::lock();
        // Opening while locked still creates the file, but the key can only be stored in clear.
        QVERIFY(run(service->getAllVaultItemIds()).isEmpty());
        const QString clear = store->entries().value("db_key");
        QCOMPARE(clear.size(), 44);
        QVERIFY(!store->entries().contains("db_key_wrapped"));
        // Locking again while locked; the wait then shows the database was closed, so the next
        // call must open it again.
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([&] { return !service->isOpen(); }, 5000));
        unlock();
        // The first open after the unlock wraps the same key and removes the clear entry.
        QVERIFY(run(service->getAllVaultItems()).isEmpty());
        QVERIFY(!store->entries().contains("db_key"));
        QCOMPARE(storedDbKey(), clear);
    }

    void lockedOpenWithAWrappedKeyRefuses()
    {
        // Opens once, so a wrapped key exists before the lock.
        run(service->getAllVaultItemIds());
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([&] { return !service->isOpen(); }, 5000));
        // Locked with only a wrapped key, the service cannot reach the database key and refuses.
        // The file is kept and not set aside.
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, run(service->getAllVaultItemIds()));
        QVERIFY(QFile::exists(path()));
        QVERIFY(service->setAsidePaths().isEmpty());
    }

    void databaseOfAnotherVaultIsSetAside()
    {
        run(service->insertVaultItem(item("a", "A")));
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([&] { return !service->isOpen(); }, 5000));
        // A new set-up with another data key.
        run(CryptoService::setupMasterPassword(QStringLiteral("another")));
        // A new master password gives another data key, so the stored wrapped key can no longer be
        // opened.
        QSignalSpy setAside(service.get(), &DatabaseService::databaseSetAside);
        // The clock value names the set-aside file: 1234 gives drennvale.db.unreadable-1234.
        clock.set(1234);
        QVERIFY(run(service->getAllVaultItems()).isEmpty());
        QCOMPARE(setAside.size(), 1);
        QCOMPARE(setAside.first().first().toString(), path() + ".unreadable-1234");
        QVERIFY(QFile::exists(path() + ".unreadable-1234"));
        // A new, empty database is created in the old file's place.
        QVERIFY(QFile::exists(path()));
        CryptoService::lock();
        // Restores the original vault's entries, because this test replaced the setup.
        store->entries() = vaultEntries;
    }

    void fileWithoutAnyKeyEntryIsSetAside()
    {
        run(service->insertVaultItem(item("a", "A")));
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([&] { return !service->isOpen(); }, 5000));
        // Gone from the keychain before the unlock, which reads the key entries for the open.
        store->entries().remove("db_key_wrapped");
        // The unlock comes after the removal, so no key for the existing file can be found.
        unlock();
        clock.set(99);
        QVERIFY(run(service->getAllVaultItems()).isEmpty());
        // With no key entry at all, the file is set aside under the clock value, here 99.
        QCOMPARE(service->setAsidePaths(), QStringList{path() + ".unreadable-99"});
    }

    void keyWithAQuote()
    {
        QCOMPARE(SqlCipherDatabaseService::_keyPragma(QStringLiteral("a'b''c")),
                 QStringLiteral("PRAGMA key = 'a''b''''c'"));
        // A key with a quote must still open the earlier-format version 1 file, and is then stored
        // wrapped unchanged.
        writeVersion1File(QStringLiteral("it's"), {});
        store->entries().insert("db_key", QStringLiteral("it's"));
        QVERIFY(run(service->getAllVaultItems()).isEmpty());
        QCOMPARE(storedDbKey(), QStringLiteral("it's"));
    }

    void wrongKeyForEveryCandidateRaises()
    {
        writeVersion1File(QStringLiteral("right"), {});
        // A clear key that opens the file in no format.
        store->entries().insert("db_key", QStringLiteral("wrong"));
        LogRecorder log;
        // Unlike a missing key entry, a wrong key makes the open throw rather than set the file
        // aside.
        QVERIFY_THROWS_EXCEPTION(std::exception, run(service->getAllVaultItems()));
        QVERIFY(log.contains("DatabaseService: could not open database with a stored key: "));
        QVERIFY(service->setAsidePaths().isEmpty());
        for (const QString &line : log.lines())
            QVERIFY(!line.contains("PRAGMA") && !line.contains("wrong"));
    }

    void plaintextTest()
    {
        // A missing file is not plaintext.
        QVERIFY(!SqlCipherDatabaseService::isPlaintextDatabase(path()));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the first 14 bytes of the 16-byte SQLite header ("SQLite format 3" and a NUL), so
        // this is still not taken for a plaintext database.
        file.write("SQLite format ");
        file.close();
        QCOMPARE(QFileInfo(path()).size(), 14);
        QVERIFY(!SqlCipherDatabaseService::isPlaintextDatabase(path()));
    }

    void unencryptedFileIsConvertedAndMigrated()
    {
        const QString payload = encrypted(QStringLiteral(R"({"username":"me"})"));
        // An unencrypted version 1 file, whose metadata sits in clear columns.
        writeVersion1File(QString(), {{"id1", "Bank", "bankAccount", payload, "7", "100", "200", "0"}}, true);
        QVERIFY(SqlCipherDatabaseService::isPlaintextDatabase(path()));
        // One open encrypts the file and migrates it to version 2, keeping the column values
        // (colour 7, updated 200) on the item.
        const auto items = run(service->getAllVaultItems());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, QStringLiteral("Bank"));
        QCOMPARE(items.first().categoryType, QStringLiteral("bankAccount"));
        QCOMPARE(items.first().color, 7);
        QCOMPARE(items.first().updatedAt, 200);
        QVERIFY(!SqlCipherDatabaseService::isPlaintextDatabase(path()));
        // No unencrypted backup, and no leftover legacy table, remain after the migration.
        QVERIFY(!QFile::exists(path() + ".unencrypted-backup"));
        QVERIFY(service->setAsidePaths().isEmpty());
        const QString dbKey = storedDbKey();
        QCOMPARE(rawRows("PRAGMA user_version", dbKey).first().first().toInt(), 2);
        QVERIFY(rawRows("SELECT name FROM sqlite_master WHERE name = 'VaultItems_legacy'", dbKey).isEmpty());
    }

private:
    // An unencrypted file whose last rows are only in its write-ahead log, as a running earlier
    // build left it.
    void writePlaintextFileWithWal()
    {
        // Built under another name and then copied into place, so the target file's main part and
        // log can come from one moment.
        const QString staging = dir->filePath(QStringLiteral("staging.db"));
        auto connection = SqlConnection::open(staging);
        connection->execute(QStringLiteral(
            "CREATE TABLE VaultItems (id TEXT PRIMARY KEY, title TEXT, category_type TEXT, encrypted_payload TEXT, "
            "color INTEGER, created_at INTEGER, updated_at INTEGER, deleted INTEGER)"));
        connection->execute(QStringLiteral("PRAGMA user_version = 1"));
        // Every row gets the sealed empty object as its payload, with created 1 and updated 2.
        const auto insert = [&](const QString &id, const QString &title) {
            connection->execute(QStringLiteral("INSERT INTO VaultItems VALUES (?, ?, 'credential', ?, 0, 1, 2, 0)"),
                                {id, title, encrypted(QStringLiteral("{}"))});
        };
        // Written before WAL mode is on, so this row is in the main file.
        insert(QStringLiteral("in-main"), QStringLiteral("In the main file"));
        // Run as a query because setting journal_mode returns a row.
        connection->query(QStringLiteral("PRAGMA journal_mode = WAL"));
        // Checkpointing is off, so the next two rows stay only in the -wal file.
        connection->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        insert(QStringLiteral("in-wal-1"), QStringLiteral("Only in the log"));
        insert(QStringLiteral("in-wal-2"), QStringLiteral("Also only in the log"));
        // Copied while the writer is still open, so the log is not folded in.
        QVERIFY(QFile::copy(staging, path()));
        // Only the main file and its log are copied; no shared-memory file goes with them.
        QVERIFY(QFile::copy(staging + QStringLiteral("-wal"), path() + QStringLiteral("-wal")));
        // Closing the staging connection folds its log into the staging file, which is removed.
        // The copies in the database's place keep the unfolded log.
        connection->close();
        QFile::remove(staging);
        // Shows that rows really are waiting in the log.
        QVERIFY(QFileInfo(path() + QStringLiteral("-wal")).size() > 0);
    }

    QStringList titles(DatabaseService &from)
    {
        QStringList result;
        // Titles in the service's listing order.
        for (const VaultItem &v : run(from.getAllVaultItems()))
            result << v.title;
        return result;
    }

    QStringList leftovers()
    {
        // Names of the unencrypted backup and the partly encrypted copy, with any suffix, that a
        // conversion may leave.
        return QDir(dir->path())
            .entryList({QStringLiteral("*.unencrypted-backup*"), QStringLiteral("*.encrypting*")}, QDir::Files);
    }

private slots:
    // The conversion of an unencrypted file, cut at each of its file steps in turn, keeps every
    // row (the log's included) and leaves no copy with titles in clear behind.
    void conversionSurvivesACutAtEveryStep()
    {
        // The three titles in sorted order: two rows come only from the log.
        const QStringList all{QStringLiteral("Also only in the log"), QStringLiteral("In the main file"),
                              QStringLiteral("Only in the log")};
        writePlaintextFileWithWal();
        int total = 0;
        {
            // An uncut run first counts the conversion's file steps; it needs at least six.
            CutStore counting(dir->path(), clock, 30);
            QCOMPARE(titles(counting), all);
            total = counting.steps;
        }
        QVERIFY(total >= 6);
        QVERIFY(leftovers().isEmpty());

        // Then one run per step, each cut at step n. For n = 1 the first copy, rename or remove
        // fails, and so on up to the last.
        for (int n = 1; n <= total; ++n) {
            CryptoService::forgetOpenDbKey();
            store->entries() = vaultEntries;
            // Removes everything in the folder, database and log included, before writing the file
            // again.
            for (const QString &name : QDir(dir->path()).entryList(QDir::Files))
                QFile::remove(dir->filePath(name));
            writePlaintextFileWithWal();
            {
                CutStore cut(dir->path(), clock, 30);
                cut.failAt = n;
                // The cut open may throw or may recover by itself; either way, only the next open
                // is judged.
                try {
                    (void)run(cut.getAllVaultItems());
                } catch (const std::exception &) {
                }
            }
            // The key the cut run opened is dropped, so the next store starts from what the cut
            // run stored.
            CryptoService::forgetOpenDbKey();
            CutStore again(dir->path(), clock, 30);
            // The failure message names the cut step and the total.
            QVERIFY2(titles(again) == all, qPrintable(QStringLiteral("cut at step %1 of %2").arg(n).arg(total)));
            QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
            QVERIFY(!SqlCipherDatabaseService::isPlaintextDatabase(path()));
        }
    }

    // A copy left by a conversion that stopped after the swap is removed on the next open.
    void unencryptedCopyBesideAConvertedFileIsRemoved()
    {
        // A normal conversion first; the service is then destroyed so that it closes the file.
        writePlaintextFileWithWal();
        QCOMPARE(titles(*service).size(), 3);
        service.reset();
        // A planted file under the backup name, standing for a copy left after the swap.
        QFile plainCopy(path() + QStringLiteral(".unencrypted-backup"));
        QVERIFY(plainCopy.open(QIODevice::WriteOnly));
        plainCopy.write("SQLite format 3\0 titles in clear");
        plainCopy.close();
        CryptoService::forgetOpenDbKey();
        service = std::make_unique<CountingStore>(dir->path(), clock, 30);
        // The next open serves all rows from the converted file and removes the copy.
        QCOMPARE(titles(*service).size(), 3);
        QVERIFY(leftovers().isEmpty());
    }

    void itemsRoundTripSortedWithEvents()
    {
        // Each single insert or delete that changes a row emits one change signal.
        QSignalSpy changes(service.get(), &DatabaseService::changes);
        run(service->insertVaultItem(item("1", "b")));
        run(service->insertVaultItem(item("2", "A")));
        run(service->insertVaultItem(item("3", "a")));
        QCOMPARE(changes.size(), 3);
        const auto items = run(service->getAllVaultItems());
        QCOMPARE(items.size(), 3);
        // The listing sorts by title without regard to case, so "A" and "a" come before "b"; the
        // test does not fix their order between themselves.
        QCOMPARE(items[0].title.toLower(), QStringLiteral("a"));
        QCOMPARE(items[1].title.toLower(), QStringLiteral("a"));
        QCOMPARE(items[2].title, QStringLiteral("b"));

        clock.set(5555);
        // A delete leaves a tombstone whose update time is the clock's, here 5555.
        run(service->deleteVaultItem("1"));
        QCOMPARE(changes.size(), 4);
        QCOMPARE(run(service->getAllVaultItems()).size(), 2);
        // Passing true lists tombstones too.
        const auto all = run(service->getAllVaultItems(true));
        QCOMPARE(all.size(), 3);
        const auto tomb = std::find_if(all.begin(), all.end(), [](const VaultItem &v) { return v.id == "1"; });
        QVERIFY(tomb->deleted);
        QCOMPARE(tomb->updatedAt, 5555);

        // Deleting a missing id emits nothing, yet a permanent delete of a missing id still emits.
        run(service->deleteVaultItem("missing"));
        QCOMPARE(changes.size(), 4);
        run(service->permanentlyDeleteVaultItem("missing"));
        QCOMPARE(changes.size(), 5);
        run(service->permanentlyDeleteVaultItem("2"));
        // What is left is the tombstone "1" and item "3".
        QCOMPARE(run(service->getAllVaultItemIds()).size(), 2);

        // Only ids are readable in the file.
        const auto raw = rawRows("SELECT * FROM VaultItems", storedDbKey());
        // A raw row has just id and payload, and the payload does not show the title in clear.
        QCOMPARE(raw.first().size(), 2);
        QVERIFY(!raw.first().value(1).toString().contains("title"));
    }

    void batchWritesAnnounceOnce()
    {
        QSignalSpy changes(service.get(), &DatabaseService::changes);
        QList<VaultItem> items;
        for (int i = 0; i < 50; ++i)
            items << item(QString::number(i), QStringLiteral("item %1").arg(i));
        // Fifty items in one call emit one signal.
        run(service->insertVaultItems(items));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(run(service->getAllVaultItems()).size(), 50);
        // A permanent delete of several ids also emits once: 50 - 2 = 48.
        run(service->permanentlyDeleteVaultItems({"1", "2"}));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(run(service->getAllVaultItemIds()).size(), 48);
    }

    // A listing of many rows is read in chunks by several threads at once: every readable row
    // comes back once and is visited once, the unreadable ones are reported wherever they fall,
    // and items of one title keep the table's order.
    void largeListingsKeepEveryRowInOrder()
    {
        // 2000 items over seven titles. Ids are zero-padded to four digits so that string order
        // matches numeric order.
        QList<VaultItem> items;
        QStringList unreadable;
        for (int i = 0; i < 2000; ++i) {
            VaultItem next =
                item(QStringLiteral("id-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Title %1").arg(i % 7));
            // i % 397 == 5 picks i = 5, 402, 799, 1196, 1593 and 1990: six rows sealed under a
            // random key that the service cannot open.
            if (i % 397 == 5) {
                next.encryptedPayload = CipherText::sealText(payloadJson("Foreign"), SecureRandom::bytes(32));
                unreadable << next.id;
            }
            items << next;
        }
        run(service->insertVaultItems(items));
        LogRecorder log;
        QHash<QString, int> visits;
        // The callback is called once for each readable item that the listing returns.
        const auto listed = run(
            service->getAllVaultItemsWithPayloads([&visits](const VaultItem &listedItem, const nlohmann::ordered_json &,
                                                            const QString &) { ++visits[listedItem.id]; }));
        // 2000 - 6 = 1994 items come back.
        QCOMPARE(listed.size(), items.size() - unreadable.size());
        QCOMPARE(visits.size(), listed.size());
        QVERIFY(std::all_of(visits.cbegin(), visits.cend(), [](int count) { return count == 1; }));
        for (qsizetype i = 1; i < listed.size(); ++i) {
            const auto &before = listed[i - 1];
            const auto &after = listed[i];
            // Sorted by title, with the table's id order kept among items of one title.
            QVERIFY2(before.title < after.title || (before.title == after.title && before.id < after.id),
                     qPrintable(before.id + QStringLiteral(" before ") + after.id));
        }
        // Each unreadable row is logged by its id, wherever it falls in the chunks.
        for (const QString &id : std::as_const(unreadable))
            QVERIFY(log.contains("DatabaseService: Failed to decrypt item " + id + " in getAllVaultItems: "));
    }

    // A write of many batches is all or nothing, however far the source got.
    void batchesInOneTransaction_data()
    {
        QTest::addColumn<int>("batches");
        // With failAfter 2, batches 0 and 1 are handed over and the source throws before batch 2;
        // with 0 it throws before any.
        QTest::addColumn<int>("failAfter"); // batches handed over before the source throws; -1: never
        QTest::newRow("every batch written") << 3 << -1;
        QTest::newRow("no batch at all") << 0 << -1;
        QTest::newRow("fails after two of three batches") << 3 << 2;
        QTest::newRow("fails before the first batch") << 3 << 0;
    }

    void batchesInOneTransaction()
    {
        QFETCH(int, batches);
        QFETCH(int, failAfter);
        // A row no batch touches, which must be there in every case.
        run(service->insertVaultItem(item("kept", "Kept")));
        // Replaced by the second batch when the write completes.
        run(service->insertVaultItem(item("b1-0", "Before")));
        // Rows and payloads before the write, to compare against after a rollback.
        const auto rowsBefore = rawRows("SELECT id, encrypted_payload FROM VaultItems ORDER BY id", storedDbKey());
        QSignalSpy changes(service.get(), &DatabaseService::changes);
        // Made here: the source runs on the SQL worker.
        QList<QList<VaultItem>> prepared;
        // Built here, on the test thread, with item() and the vault key.
        for (int b = 0; b < batches; ++b) {
            QList<VaultItem> batch;
            for (int i = 0; i < 4; ++i) {
                // The payload says colour 0; the item's colour is folded in.
                VaultItem v = item(QStringLiteral("b%1-%2").arg(b).arg(i), QStringLiteral("Batch %1").arg(b));
                // The item's colour differs from the 0 in its payload, so the write must fold 7
                // into the payload.
                v.color = 7;
                batch << v;
            }
            prepared << batch;
        }
        // Captured by value because the source is called later, on the worker.
        const DatabaseService::BatchSource source = [prepared, failAfter](const DatabaseService::BatchWriter &write) {
            for (int b = 0; b < prepared.size(); ++b) {
                if (b == failAfter)
                    throw std::runtime_error("the source gave up");
                // Passes a fresh copy of the batch.
                write(QList<VaultItem>(prepared[b]));
            }
        };
        bool threw = false;
        try {
            run(service->insertVaultItemBatches(source));
        } catch (const std::runtime_error &error) {
            threw = true;
            QCOMPARE(QByteArray(error.what()), QByteArray("the source gave up"));
        }
        // The source's exception reaches the caller unchanged exactly when it throws.
        QCOMPARE(threw, failAfter >= 0);
        // A failed write or an empty source leaves every row as it was, including the old "b1-0",
        // and emits no signal.
        if (failAfter >= 0 || batches == 0) {
            QCOMPARE(rawRows("SELECT id, encrypted_payload FROM VaultItems ORDER BY id", storedDbKey()), rowsBefore);
            QCOMPARE(changes.size(), 0);
        } else {
            // A completed write emits once for all its batches.
            QCOMPARE(changes.size(), 1);
            const auto items = run(service->getAllVaultItems());
            // "kept" plus four items per batch. "b1-0" is replaced rather than added: with three
            // batches, 1 + 12 = 13.
            QCOMPARE(items.size(), 1 + 4 * batches);
            for (const VaultItem &stored : items) {
                if (stored.id == "kept")
                    continue;
                QCOMPARE(stored.color, 7);
                // The batch number is the id's second character: "b2-3" gives "Batch 2".
                QCOMPARE(stored.title, QStringLiteral("Batch %1").arg(stored.id.mid(1, 1)));
            }
        }
        // The connection is usable again: no transaction was left open.
        run(service->insertVaultItem(item("after", "After")));
        QVERIFY(!rawRows("SELECT id FROM VaultItems WHERE id = 'after'", storedDbKey()).isEmpty());
    }

    // A write asked for while a batch write is running is not part of its transaction: the
    // batch's rollback leaves it in place.
    void batchRollbackKeepsOtherWrites()
    {
        // The flags are set when each task ends, including after the caught failure.
        bool batchDone = false;
        bool insertDone = false;
        auto failingBatch = [&]() -> QCoro::Task<void> {
            const VaultItem batchItem = item("batch", "Batch");
            // Writes one item, then holds the worker for 200 ms before throwing, so that the other
            // insert is asked for while the batch runs.
            const DatabaseService::BatchSource source = [batchItem](const DatabaseService::BatchWriter &write) {
                write({batchItem});
                QThread::msleep(200);
                throw std::runtime_error("the source gave up");
            };
            try {
                co_await service->insertVaultItemBatches(source);
            } catch (const std::runtime_error &) {
            }
            batchDone = true;
        };
        auto insertMeanwhile = [&]() -> QCoro::Task<void> {
            // Starts 50 ms in, while the batch is still inside its source.
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            co_await service->insertVaultItem(item("other", "Other"));
            insertDone = true;
        };
        // Opens first, so that neither task waits on the open.
        run(service->getAllVaultItemIds()); // opened, so that both start at once
        auto first = failingBatch();
        auto second = insertMeanwhile();
        // The tasks run on the event loop that qWaitFor spins.
        QVERIFY(QTest::qWaitFor([&] { return batchDone && insertDone; }));
        // Only the item written outside the batch remains.
        QCOMPARE(run(service->getAllVaultItemIds()), QStringList({"other"}));
    }

    void metadataFolding()
    {
        VaultItem same = item("1", "Same", 5);
        // A payload whose metadata already matches the item comes back unchanged.
        QCOMPARE(service->_ensureMetadataInPayload(same), same.encryptedPayload);

        VaultItem recoloured = same;
        recoloured.color = 6;
        // A new colour makes a new payload, re-sealed with colour 6 and with the members in their
        // original order.
        const QString folded = service->_ensureMetadataInPayload(recoloured);
        QVERIFY(folded != same.encryptedPayload);
        const auto object = nlohmann::ordered_json::parse(CipherText::openText(folded, key()).toStdString());
        QCOMPARE(object["color"].get<qint64>(), 6);
        QCOMPARE(QString::fromStdString(object.begin().key()), QStringLiteral("title")); // keys keep their place

        VaultItem live = same;
        // The payload says deleted true while the item is live, so folding writes deleted as 0.
        live.encryptedPayload = encrypted(payloadJson("Same", 5).replace("\"deleted\":0", "\"deleted\":true"));
        const auto liveObject = nlohmann::ordered_json::parse(
            CipherText::openText(service->_ensureMetadataInPayload(live), key()).toStdString());
        QVERIFY(liveObject["deleted"] == nlohmann::ordered_json(0));

        VaultItem dead = live;
        dead.deleted = true;
        // For a deleted item, a payload saying deleted true counts as matching and is kept.
        QCOMPARE(service->_ensureMetadataInPayload(dead), dead.encryptedPayload);

        VaultItem broken = same;
        broken.encryptedPayload = QStringLiteral("garbage");
        // A payload that does not open comes back as it was, without an error.
        QCOMPARE(service->_ensureMetadataInPayload(broken), QStringLiteral("garbage"));
    }

    // A batch that holds one id twice keeps its last row, over a row already stored.
    void batchWriteKeepsTheLastRowOfAnId()
    {
        run(service->insertVaultItem(item("a", "Stored")));
        // "a" appears twice in one batch, over a row already stored.
        run(service->insertVaultItems({item("a", "First"), item("b", "Other"), item("a", "Last")}));
        const auto items = run(service->getAllVaultItems());
        QCOMPARE(items.size(), 2);
        // The last "a" wins, and sorts before "Other".
        QCOMPARE(items.at(0).title, QStringLiteral("Last"));
        QCOMPARE(items.at(1).title, QStringLiteral("Other"));
        QCOMPARE(run(service->getAllVaultItemIds()).size(), 2);
    }

    // The change times an import weighs its items against: tombstones too, unreadable rows not.
    void updatedTimesOfReadableRows()
    {
        VaultItem live = item("live", "Live");
        // The item's own update time, which getUpdatedTimes must report.
        live.updatedAt = 30;
        run(service->insertVaultItem(live));
        run(service->insertVaultItem(item("gone", "Gone")));
        // The tombstone counts, with the update time its delete gave it.
        run(service->deleteVaultItem("gone"));
        VaultItem foreign = item("foreign", "Foreign");
        foreign.encryptedPayload = CipherText::sealText(payloadJson("Foreign"), SecureRandom::bytes(32));
        run(service->insertVaultItem(foreign));
        VaultItem empty;
        empty.id = "empty";
        // An item with no payload at all is not readable, so it has no time.
        run(service->insertVaultItem(empty));
        const QHash<QString, qint64> times = run(service->getUpdatedTimes());
        // Only "live" and "gone"; the foreign and empty rows are left out.
        QCOMPARE(times.size(), 2);
        QCOMPARE(times.value("live"), qint64(30));
        QCOMPARE(times.value("gone"), run(service->getVaultItem("gone")).value().updatedAt);
    }

    void unreadableRowsAreSkipped()
    {
        run(service->insertVaultItem(item("good", "Good")));
        VaultItem empty;
        empty.id = "empty";
        // Stored with no payload.
        run(service->insertVaultItem(empty));
        VaultItem foreign = item("foreign", "Foreign");
        foreign.encryptedPayload = CipherText::sealText(payloadJson("Foreign"), SecureRandom::bytes(32));
        run(service->insertVaultItem(foreign));
        // Not a JSON object, as an earlier build could store it.
        VaultItem wrongKind = item("kind", "Kind");
        // A JSON array sealed with the right key.
        wrongKind.encryptedPayload = encrypted(QStringLiteral("[1]"));
        // Passing Folded writes the payload as given, which gets this array past the check that
        // insertVaultItem applies.
        run(service->insertVaultItemBatches([&](const DatabaseService::BatchWriter &write) { write({wrongKind}); },
                                            DatabaseService::PayloadMetadata::Folded));
        LogRecorder log;
        // Only "good" is listed.
        const auto items = run(service->getAllVaultItems());
        QCOMPARE(items.size(), 1);
        QVERIFY(log.contains("DatabaseService: Failed to decrypt item foreign in getAllVaultItems: "));
        QVERIFY(log.contains("DatabaseService: Failed to decrypt item kind in getAllVaultItems: "));
        // A row with no payload is skipped without a log line.
        QVERIFY(!log.contains("DatabaseService: Failed to decrypt item empty"));
        // The id listing still counts every row, readable or not.
        QCOMPARE(run(service->getAllVaultItemIds()).size(), 4);
    }

    // A payload that no listing could read back is refused at the insert, and nothing is stored.
    void payloadsThatAreNotOneObjectAreRefused_data()
    {
        // Each row is one payload the listing could not read back.
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("an array") << QByteArrayLiteral("[1]");
        QTest::newRow("nested past the limit")
            << QByteArray(R"({"title":"Deep","a":)") + QByteArray(65, '[') + QByteArray(65, ']') + '}';
        QTest::newRow("a 10-million-digit integer")
            << QByteArray(R"({"title":"Long","n":1)") + QByteArray(10'000'000, '0') + '}';
        QTest::newRow("text after the object") << QByteArrayLiteral(R"({"title":"Tail"} {"title":"more"})");
        QTest::newRow("cut short") << QByteArrayLiteral(R"({"title":"Cut")");
    }
    void payloadsThatAreNotOneObjectAreRefused()
    {
        // The payload is sealed with the right key, so only its content is wrong.
        QFETCH(QByteArray, payload);
        VaultItem bad = item("bad", "Bad");
        bad.encryptedPayload = encrypted(QString::fromUtf8(payload));
        run(service->insertVaultItem(item("good", "Good")));
        QSignalSpy changes(service.get(), &DatabaseService::changes);
        // Refused alone, and refused inside a batch with a good item, which is not stored either.
        QVERIFY_THROWS_EXCEPTION(ItemPayloadFormatError, run(service->insertVaultItem(bad)));
        QVERIFY_THROWS_EXCEPTION(ItemPayloadFormatError, run(service->insertVaultItems({item("other", "Other"), bad})));
        // A refused write emits no signal.
        QCOMPARE(changes.size(), 0);
        QCOMPARE(run(service->getAllVaultItemIds()), QStringList{QStringLiteral("good")});
        QCOMPARE(run(service->getAllVaultItems()).size(), 1);
    }

    // Rows the caller sealed go in as the bytes of their cipher text, beside items of the same
    // batch: stored as text like every other row (so that earlier builds read them), and read
    // back as any other; the last of one id wins.
    void sealedRowsAreStoredAsText()
    {
        // Two payloads for the same id, sealed by the caller; the later one is written last.
        const QString first = encrypted(payloadJson(QStringLiteral("First")));
        const QString sealed = encrypted(payloadJson(QStringLiteral("Sealed"), 7));
        run(service->insertVaultItemBatches(
            [&](const DatabaseService::BatchWriter &write) {
                write({item("plain", "Plain")});
                // writeSealed takes an id with the cipher text as bytes, next to the batch's
                // ordinary items.
                write.writeSealed({{QStringLiteral("sealed"), first.toLatin1()}});
                write.writeSealed({{QStringLiteral("sealed"), sealed.toLatin1()}});
            },
            DatabaseService::PayloadMetadata::Folded));
        const auto stored = run(service->getVaultItem(QStringLiteral("sealed")));
        QVERIFY(stored);
        // Title and colour come from the last sealed payload.
        QCOMPARE(stored->title, QStringLiteral("Sealed"));
        QCOMPARE(stored->color, 7);
        QCOMPARE(stored->encryptedPayload, sealed);
        QCOMPARE(run(service->getAllVaultItems()).size(), 2);
        // Every payload column holds the text type, sealed rows included.
        const auto kinds =
            rawRows(QStringLiteral("SELECT DISTINCT typeof(encrypted_payload) FROM VaultItems"), storedDbKey());
        QCOMPARE(kinds.size(), 1);
        QCOMPARE(kinds.first().value(0).toString(), QStringLiteral("text"));
    }

    // Metadata integers past the signed 64-bit range are values of the wrong kind: the row is
    // skipped as unreadable rather than listed with a wrapped, negative value.
    void integersPastTheSignedRangeAreUnreadable_data()
    {
        // Each row replaces one metadata member with a value past the signed 64-bit range.
        QTest::addColumn<QString>("member");
        QTest::newRow("color 2^64-1") << QStringLiteral(R"("color":18446744073709551615)");
        QTest::newRow("created_at 2^63") << QStringLiteral(R"("created_at":9223372036854775808)");
        QTest::newRow("updated_at 2^63") << QStringLiteral(R"("updated_at":9223372036854775808)");
    }

    void integersPastTheSignedRangeAreUnreadable()
    {
        QFETCH(QString, member);
        // The member's quoted name, such as "color".
        const QString name = member.section(QLatin1Char(':'), 0, 0);
        QString json = payloadJson(QStringLiteral("Wide"));
        // Swaps the name's digits for the wide value: "color":0 becomes
        // "color":18446744073709551615.
        json.replace(QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(":\\d+")), member);
        // Shows the replacement took place.
        QVERIFY(json.contains(member));
        VaultItem wide = item("wide", "Wide");
        wide.encryptedPayload = encrypted(json);
        // Written as it is: the metadata is not folded over it.
        run(service->insertVaultItemBatches([&](const DatabaseService::BatchWriter &write) { write({wide}); },
                                            DatabaseService::PayloadMetadata::Folded));
        LogRecorder log;
        // Neither the listing, tombstones included, nor the single-item read returns the row.
        QVERIFY(run(service->getAllVaultItems(true)).isEmpty());
        QVERIFY(log.contains("DatabaseService: Failed to decrypt item wide in getAllVaultItems: "));
        QVERIFY(!run(service->getVaultItem("wide")));
    }

    // A row that cannot be read is still deleted, as a tombstone of its own (so that the
    // deletion travels with sync); a locked vault deletes nothing.
    void unreadableRowsAreDeletedAsTombstones_data()
    {
        // Three kinds of unreadable payload. The array is sealed with the vault key in the test
        // body.
        QTest::addColumn<QString>("payload");
        QTest::newRow("under another key") << CipherText::sealText(payloadJson("Foreign"), SecureRandom::bytes(32));
        QTest::newRow("damaged cipher text") << QStringLiteral("garbage");
        QTest::newRow("not an object") << QStringLiteral("[1]");
    }

    void unreadableRowsAreDeletedAsTombstones()
    {
        QFETCH(QString, payload);
        // Only the array row needs sealing, and only the test body can rely on the vault being
        // unlocked.
        if (payload == QLatin1String("[1]"))
            payload = encrypted(payload);
        run(service->insertVaultItem(item("1", "Keep")));
        VaultItem unreadable = item("2", "Unreadable");
        unreadable.encryptedPayload = payload;
        // As an earlier build could store it.
        run(service->insertVaultItemBatches([&](const DatabaseService::BatchWriter &write) { write({unreadable}); },
                                            DatabaseService::PayloadMetadata::Folded));
        // The tombstone's update time.
        clock.set(777);
        QSignalSpy changes(service.get(), &DatabaseService::changes);
        LogRecorder log;
        // The row cannot be read, yet the delete still writes a tombstone, logs the fallback and
        // emits once.
        run(service->deleteVaultItem("2"));
        QCOMPARE(changes.size(), 1);
        QVERIFY(log.contains("DatabaseService: deleteVaultItem encryption fallback: "));
        const std::optional<VaultItem> tombstone = run(service->getVaultItem("2"));
        QVERIFY(tombstone);
        QVERIFY(tombstone->deleted);
        QCOMPARE(tombstone->updatedAt, qint64(777));
        QCOMPARE(run(service->getAllVaultItems()).size(), 1);
        // Listed only when tombstones are asked for.
        QCOMPARE(run(service->getAllVaultItems(true)).size(), 2);

        CryptoService::lock(); // the database stays open for a moment
        // While locked, even an open database deletes nothing and emits no signal.
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, run(service->deleteVaultItem("1")));
        QCOMPARE(changes.size(), 1);
        unlock();
        // After the unlock, item "1" is still live.
        QCOMPARE(run(service->getAllVaultItems()).first().deleted, false);
    }

    void oneSharedOpen()
    {
        // The first open fails once, and the failure is not kept for later callers.
        service->failNext = true;
        QVERIFY_THROWS_EXCEPTION(std::exception, run(service->getAllVaultItemIds()));
        QCOMPARE(service->opens, 1);
        bool firstDone = false;
        bool secondDone = false;
        // Started together, so both callers arrive while one open is pending.
        auto readItems = [&]() -> QCoro::Task<void> {
            co_await service->getAllVaultItems();
            firstDone = true;
        };
        auto readIds = [&]() -> QCoro::Task<void> {
            co_await service->getAllVaultItemIds();
            secondDone = true;
        };
        auto first = readItems();
        auto second = readIds();
        QVERIFY(QTest::qWaitFor([&] { return firstDone && secondDone; }));
        // The two callers share one open: one failed open plus one shared open makes two.
        QCOMPARE(service->opens, 2);
    }

    void closesOnlyWhenStillLockedAfterTheDelay()
    {
        // A delay longer than an unlock takes on this machine as loaded as it is now (a key
        // derivation under the sanitizers on a busy machine takes seconds): time one first.
        CryptoService::lock();
        QElapsedTimer unlocking;
        unlocking.start();
        unlock();
        // At least 1500 ms, or three times the measured unlock if that is longer.
        const int delayMs = int(qMax<qint64>(1500, unlocking.elapsed() * 3));
        service = std::make_unique<CountingStore>(dir->path(), clock, delayMs);
        run(service->getAllVaultItems());
        // A lock followed by an unlock within the delay keeps the database and its key open.
        CryptoService::lock();
        unlock();
        QTest::qWait(delayMs + 100);
        QVERIFY(service->isOpen());
        QVERIFY(CryptoService::hasOpenDbKey());
        // A lock that is still in force when the delay ends closes the database and forgets its
        // key.
        CryptoService::lock();
        QVERIFY(service->isOpen());
        // The database stays open until the delay has passed.
        QVERIFY(QTest::qWaitFor([&] { return !service->isOpen(); }, delayMs + 5000));
        QVERIFY(!CryptoService::hasOpenDbKey());
        unlock();
        // The next use after unlocking opens the database again: two opens in all.
        run(service->insertVaultItem(item("1", "Again")));
        QCOMPARE(run(service->getAllVaultItems()).size(), 1);
        QCOMPARE(service->opens, 2);
    }

    void version1MigrationWhileUnlocked()
    {
        const QString p1 = encrypted(QStringLiteral(R"({"username":"u1","title":"stale"})"));
        // Version 1 rows in order: id, title, category_type, payload, color, created_at,
        // updated_at, deleted. "b" is marked deleted.
        writeVersion1File(QStringLiteral("v1key"),
                          {{"a", "Alpha", "credential", p1, "1", "2", "3", "0"},
                           {"b", "Beta", "secureNote", encrypted(QStringLiteral("{}")), "4", "5", "6", "1"}});
        store->entries().insert("db_key", QStringLiteral("v1key"));
        // Passing true includes "b", so the listing has both items in title order.
        const auto items = run(service->getAllVaultItems(true));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].title, QStringLiteral("Alpha"));
        QCOMPARE(items[0].updatedAt, 3);
        QVERIFY(items[1].deleted);
        // The migration keeps the payload's other members and replaces its stale title with the
        // column's title.
        const auto payload =
            nlohmann::ordered_json::parse(CipherText::openText(items[0].encryptedPayload, key()).toStdString());
        QVERIFY(payload["username"] == "u1");
        QVERIFY(payload["title"] == "Alpha");
        // The file keeps its key and is now in the current format with the two-column version 2
        // schema, as rawRows can open it.
        QCOMPARE(rawRows("PRAGMA table_info('VaultItems')", "v1key").size(), 2);
        QVERIFY(rawRows("SELECT name FROM sqlite_master WHERE name = 'VaultItems_legacy'", "v1key").isEmpty());
        QCOMPARE(rawRows("PRAGMA user_version", "v1key").first().first().toInt(), 2);
    }

    void version1MigrationWaitsForAnUnlock()
    {
        writeVersion1File(QStringLiteral("v1key"),
                          {{"a", "Alpha", "credential", encrypted(QStringLiteral("{}")), "1", "2", "3", "0"}});
        // Locked, the service can list ids but cannot migrate.
        CryptoService::lock();
        store->entries().insert("db_key", QStringLiteral("v1key"));
        QCOMPARE(run(service->getAllVaultItemIds()), QStringList{"a"});
        // Still eight columns at version 1 while locked.
        QCOMPARE(rawRows("PRAGMA table_info('VaultItems')", "v1key").size(), 8);
        QCOMPARE(rawRows("PRAGMA user_version", "v1key").first().first().toInt(), 1);
        unlock();
        const auto items = run(service->getAllVaultItems());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, QStringLiteral("Alpha"));
        // The first open after the unlock migrates.
        QCOMPARE(rawRows("PRAGMA table_info('VaultItems')", "v1key").size(), 2);
    }

    void interruptedMigrationResumes()
    {
        // An earlier build renamed the table, copied one row and stopped.
        writeVersion1File(QStringLiteral("v1key"),
                          {{"a", "Alpha", "credential", encrypted(QStringLiteral("{}")), "1", "2", "3", "0"},
                           {"b", "Beta", "credential", encrypted(QStringLiteral("{}")), "1", "2", "3", "0"}});
        {
            // Rebuilds the state of an interrupted migration: the old table renamed, a new table
            // holding "a" with a newer payload, and the version already raised to 2.
            auto connection = SqlConnection::open(path());
            connection->key(QStringLiteral("v1key"), SqlCipherFormat::kEarlier);
            connection->execute("ALTER TABLE VaultItems RENAME TO VaultItems_legacy");
            connection->execute("CREATE TABLE VaultItems (id TEXT PRIMARY KEY, encrypted_payload TEXT NOT NULL)");
            connection->execute("INSERT INTO VaultItems VALUES (?, ?)", {"a", encrypted(payloadJson("Edited since"))});
            connection->execute("PRAGMA user_version = 2");
        }
        // The version 1 key, stored in clear.
        store->entries().insert("db_key", QStringLiteral("v1key"));
        // Resuming keeps the newer "a" and copies the missing "b" from the legacy table.
        const auto items = run(service->getAllVaultItems());
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].title, QStringLiteral("Beta"));
        // "Beta" sorts before "Edited since".
        QCOMPARE(items[1].title, QStringLiteral("Edited since"));
        QVERIFY(rawRows("SELECT name FROM sqlite_master WHERE name = 'VaultItems_legacy'", "v1key").isEmpty());
    }

    // Callers that arrive together after an unlock share the one postponed migration.
    void postponedMigrationRunsOnceForConcurrentCallers()
    {
        // Two version 1 rows under a clear key.
        writeVersion1File(QStringLiteral("v1key"),
                          {{"a", "Alpha", "credential", encrypted(QStringLiteral("{}")), "1", "2", "3", "0"},
                           {"b", "Beta", "credential", encrypted(QStringLiteral("{}")), "1", "2", "3", "0"}});
        CryptoService::lock();
        store->entries().insert("db_key", QStringLiteral("v1key"));
        // Opened while locked, so the migration is postponed.
        QCOMPARE(run(service->getAllVaultItemIds()).size(), 2);
        unlock();
        LogRecorder log;
        // Three callers are started before any is run, so all three arrive at the postponed
        // migration together.
        auto first = service->getAllVaultItems();
        auto second = service->getAllVaultItems();
        auto third = service->getAllVaultItemIds();
        QCOMPARE(run(std::move(first)).size(), 2);
        QCOMPARE(run(std::move(second)).size(), 2);
        QCOMPARE(run(std::move(third)).size(), 2);
        // The migration runs once, with no error from a second run.
        QVERIFY(!log.contains(QStringLiteral("migrateSchemaIfNeeded error")));
        QCOMPARE(rawRows("PRAGMA table_info('VaultItems')", "v1key").size(), 2);
        QCOMPARE(titles(*service), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    }

    void failedMigrationIsLoggedAndChangesNothing()
    {
        writeVersion1File(QStringLiteral("v1key"),
                          {{"a", "Alpha", "credential", encrypted(QStringLiteral("{}")), "1", "2", "3", "0"}});
        {
            // A table already using the legacy name makes the migration fail.
            auto connection = SqlConnection::open(path());
            connection->key(QStringLiteral("v1key"), SqlCipherFormat::kEarlier);
            connection->execute("CREATE TABLE VaultItems_legacy (id TEXT)");
        }
        store->entries().insert("db_key", QStringLiteral("v1key"));
        LogRecorder log;
        // Logged, and the rows are served as they read rather than the store failing.
        QCOMPARE(run(service->getAllVaultItems()).size(), 1);
        // The failure is logged and the migration does not go ahead.
        QVERIFY(log.contains("DatabaseService: migrateSchemaIfNeeded error: "));
        // The file is left at eight columns, version 1, with its title column intact.
        QCOMPARE(rawRows("PRAGMA table_info('VaultItems')", "v1key").size(), 8);
        QCOMPARE(rawRows("SELECT title FROM VaultItems", "v1key").first().first().toString(), QStringLiteral("Alpha"));
        QCOMPARE(rawRows("PRAGMA user_version", "v1key").first().first().toInt(), 1);
    }
};

// A test main with no GUI that runs every slot of TestDatabaseService.
QTEST_GUILESS_MAIN(TestDatabaseService)
#include "tst_database_service.moc"
