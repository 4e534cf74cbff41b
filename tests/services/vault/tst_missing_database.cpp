/*
 * Tests how SqlCipherDatabaseService reacts when its database file disappears, is cut below one
 * page, or has bytes changed, while the keychain still holds the vault's wrapped database key.
 * Each case runs in a new temporary folder, with the keychain reset to the snapshot taken once the
 * master password was set up and the open database key forgotten. A loss must surface as
 * DatabaseMissingError or DatabaseDamagedError plus a single signal, and must leave the file on
 * disk untouched. Only after allowNewDatabase() does a new empty file appear, with any bad file
 * kept beside it under a drennvale.db.damaged- name.
 */
#include "core/sql/SqlCipherFormat.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseDamagedError.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sqlite3.h>

using TaskRunner::run;

// The vault's file gone, cut or damaged while the keychain holds its keys: said, never written
// over nor replaced by an empty one until the user or a restore asks for it, and then kept beside
// the new one.
class TestMissingDatabase : public QObject {
    Q_OBJECT

private:
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_preferences;
    FakeClock m_clock;
    // Keychain contents right after setup; init() copies them back so what one case writes into
    // the keychain does not carry into the next.
    QMap<QString, QString> m_vaultEntries;
    // Replaced in init() for every case, which deletes the previous case's directory and
    // everything the store left in it.
    std::unique_ptr<QTemporaryDir> m_root;

    // The test never creates this folder itself, so whether it exists afterwards shows what the
    // service made.
    QString folder() const { return m_root->filePath(QStringLiteral("share/drennvale")); }
    VaultItem item(const QString &id)
    {
        VaultItem v;
        v.id = id;
        v.title = id;
        // Needs the key CryptoService holds loaded after initTestCase(); the payload is a sealed
        // JSON object whose title equals the id.
        v.encryptedPayload =
            CipherText::sealText(QStringLiteral("{\"title\":\"%1\"}").arg(id), *CryptoService::loadedKey());
        return v;
    }

    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        // Yields an empty array when the file can't be opened, so a removed file and a zero-length
        // file read the same; checks that need the difference use QFileInfo::exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // Truncate replaces the whole content, so a shorter array really shortens the file; a
        // failed check here returns only from this helper, though the case is still marked failed.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // What the folder holds beside the database: files set aside or kept.
    QStringList keptBeside() const
    {
        // The pattern needs a dot after drennvale.db, so the database itself and names like
        // drennvale.db-wal are not listed; sorting by name keeps constFirst() stable.
        return QDir(folder()).entryList({QStringLiteral("drennvale.db.*")}, QDir::Files, QDir::Name);
    }
    // A store holding 500 items of about 200 bytes each (some 130 pages), closed again.
    void writeVaultOf500Items()
    {
        SqlCipherDatabaseService store(folder(), m_clock, 30);
        QList<VaultItem> items;
        // Short ids: the table's pages are nearly all of the file, its index a few.
        for (int i = 0; i < 500; ++i) {
            // Three digits, zero-padded: i = 7 gives "007", so all 500 ids have the same length.
            VaultItem v = item(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
            v.encryptedPayload = CipherText::sealText(
                QStringLiteral("{\"title\":\"%1\",\"notes\":\"%2\"}").arg(v.id, QString(120, QLatin1Char('x'))),
                *CryptoService::loadedKey());
            items << v;
        }
        run(store.insertVaultItems(items));
        QCOMPARE(run(store.getAllVaultItems()).size(), 500);
        // Closed so the caller works on the file with no connection of this store open.
        run(run(store.database())->close());
    }

private slots:
    void initTestCase()
    {
        // Order matters: install, then set the master password, then completeSetup(); item()
        // relies on the key this leaves loaded.
        CryptoService::install(m_keychain, m_preferences);
        run(CryptoService::setupMasterPassword(QStringLiteral("missing file password")));
        run(CryptoService::completeSetup());
        m_vaultEntries = m_keychain.entries();
    }
    void init()
    {
        m_keychain.entries() = m_vaultEntries;
        // Drops the database key the previous case's store opened, so each new store must find or
        // make its own.
        CryptoService::forgetOpenDbKey();
        m_root = std::make_unique<QTemporaryDir>();
    }

    void goneWhileOpenOrBeforeTheNextRun_data()
    {
        // restart destroys the store before the loss and builds a new one after it; folderToo
        // removes the whole folder rather than the file alone.
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("folderToo");
        QTest::newRow("file removed while open") << false << false;
        QTest::newRow("folder removed while open") << false << true;
        QTest::newRow("folder removed, next run") << true << true;
        QTest::newRow("file removed, next run") << true << false;
    }
    void goneWhileOpenOrBeforeTheNextRun()
    {
        QFETCH(bool, restart);
        QFETCH(bool, folderToo);
        // A pointer so the case can drop the store and build a new one over the same folder.
        auto store = std::make_unique<SqlCipherDatabaseService>(folder(), m_clock, 30);
        run(store->insertVaultItem(item(QStringLiteral("a"))));
        QCOMPARE(run(store->getAllVaultItems()).size(), 1);
        if (restart)
            store.reset();
        if (folderToo)
            QVERIFY(QDir(folder()).removeRecursively());
        else
            QVERIFY(QFile::remove(QDir(folder()).filePath(QStringLiteral("drennvale.db"))));
        if (restart)
            store = std::make_unique<SqlCipherDatabaseService>(folder(), m_clock, 30);
        // Made after the loss, and in the restart rows after construction, so only signals from
        // the accesses below are counted.
        QSignalSpy missing(store.get(), &DatabaseService::databaseFileMissing);

        // Every access says so; nothing is made, not even the folder.
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->getAllVaultItems()));
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->insertVaultItem(item(QStringLiteral("b")))));
        QVERIFY(store->isDatabaseMissing());
        // Two failing calls, one signal: the loss is announced once, not on every access.
        QCOMPARE(missing.size(), 1);
        QVERIFY(!QFileInfo::exists(store->databasePath()));
        QCOMPARE(QFileInfo::exists(folder()), !folderToo);
        // The wrapped database key survives the loss.
        QVERIFY(m_keychain.entries().contains(QStringLiteral("db_key_wrapped")));

        // On the user's word a new, empty file is made; a later loss is told again.
        store->allowNewDatabase();
        QVERIFY(run(store->getAllVaultItems()).isEmpty());
        QVERIFY(QFileInfo::exists(store->databasePath()));
        QVERIFY(!store->isDatabaseMissing());
        run(store->insertVaultItem(item(QStringLiteral("c"))));
        // The permission is spent on the file it produced: removing that one too gives the error
        // again and a second signal.
        QVERIFY(QFile::remove(store->databasePath()));
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->getAllVaultItems()));
        QCOMPARE(missing.size(), 2);
    }

    // A file cut to nothing or to less than its first page holds no vault: as a missing file.
    void cutShorterThanAPageIsMissing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("whileOpen");
        // 0 leaves an empty file and 1023 is one byte under the 1024-byte page the checks assume;
        // without whileOpen a new store opens the file, as on the next run.
        QTest::newRow("empty, next run") << 0 << false;
        QTest::newRow("empty, while open") << 0 << true;
        QTest::newRow("500 bytes, next run") << 500 << false;
        QTest::newRow("one byte short of a page, while open") << 1023 << true;
    }
    void cutShorterThanAPageIsMissing()
    {
        QFETCH(int, size);
        QFETCH(bool, whileOpen);
        auto store = std::make_unique<SqlCipherDatabaseService>(folder(), m_clock, 30);
        run(store->insertVaultItem(item(QStringLiteral("a"))));
        if (!whileOpen) {
            run(run(store->database())->close());
            store = std::make_unique<SqlCipherDatabaseService>(folder(), m_clock, 30);
        }
        const QString path = store->databasePath();
        // left(0) gives an empty array and writeBytes truncates, so the file stays present with
        // zero bytes, unlike a removed one.
        const QByteArray cut = bytesOf(path).left(size);
        writeBytes(path, cut);
        QSignalSpy missing(store.get(), &DatabaseService::databaseFileMissing);

        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->getAllVaultItems()));
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->insertVaultItem(item(QStringLiteral("b")))));
        QVERIFY(store->isDatabaseMissing());
        QVERIFY(!store->isDatabaseDamaged());
        QCOMPARE(missing.size(), 1);
        // The short file is neither rewritten nor renamed while the store reports it missing.
        QCOMPARE(bytesOf(path), cut);
        QVERIFY(keptBeside().isEmpty());

        // Starting anew keeps the cut file beside the new one.
        store->allowNewDatabase();
        QVERIFY(run(store->getAllVaultItems()).isEmpty());
        // The new file holds at least one full 1024-byte page, more than any cut size above.
        QVERIFY(QFileInfo(path).size() >= 1024);
        QCOMPARE(keptBeside().size(), 1);
        QVERIFY(keptBeside().constFirst().startsWith(QStringLiteral("drennvale.db.damaged-")));
        // The kept copy holds exactly the cut bytes, for example 500 of them in the third row.
        QCOMPARE(bytesOf(QDir(folder()).filePath(keptBeside().constFirst())), cut);
    }

    // Bytes of a vault's file changed or cut off: this vault's key opened it before, so it is
    // damaged, neither written, renamed nor taken for another vault's.
    void damagedFileIsKeptAndSaid_data()
    {
        QTest::addColumn<QString>("damage");
        // Offsets assume 1024-byte pages; each flip changes 16 bytes starting 100 bytes into its
        // page.
        QTest::newRow("cut in half") << QStringLiteral("half");
        QTest::newRow("last page cut") << QStringLiteral("last page");
        QTest::newRow("end of the last page cut") << QStringLiteral("end");
        QTest::newRow("16 bytes of the salt flipped") << QStringLiteral("salt");
        QTest::newRow("16 bytes of the second page flipped") << QStringLiteral("page 1");
        QTest::newRow("16 bytes of a middle page flipped") << QStringLiteral("page 60");
        QTest::newRow("16 bytes of the last page flipped") << QStringLiteral("last page flipped");
    }
    void damagedFileIsKeptAndSaid()
    {
        QFETCH(QString, damage);
        writeVaultOf500Items();
        const QString path = QDir(folder()).filePath(QStringLiteral("drennvale.db"));
        QByteArray bytes = bytesOf(path);
        // Over 100 KiB guarantees that the flip at page 60 (bytes 61,540 to 61,555) lies inside
        // the file and that half of it is still far longer than a page, so every row is damage
        // rather than a file cut below one page.
        QVERIFY(bytes.size() > 100 * 1024);
        // Inverting every bit guarantees that each of the 16 bytes differs from what it was.
        const auto flip = [&bytes](qsizetype at) {
            for (qsizetype i = at; i < at + 16; ++i)
                bytes[i] = char(~bytes[i]);
        };
        // half keeps size/2 bytes; last page drops 1024 bytes, end only 100 so the last page is
        // left partial; salt flips bytes 0 to 15; page 1 starts at 1124; the last row flips 100
        // bytes into the final page.
        if (damage == QLatin1String("half"))
            bytes.truncate(bytes.size() / 2);
        else if (damage == QLatin1String("last page"))
            bytes.chop(1024);
        else if (damage == QLatin1String("end"))
            bytes.chop(100);
        else if (damage == QLatin1String("salt"))
            flip(0);
        else if (damage == QLatin1String("page 1"))
            flip(1024 + 100);
        else if (damage == QLatin1String("page 60"))
            flip(60 * 1024 + 100);
        else
            flip(bytes.size() - 1024 + 100);
        writeBytes(path, bytes);

        // A new store, as on the next run, so the damage is met on its first access.
        SqlCipherDatabaseService store(folder(), m_clock, 30);
        QSignalSpy damaged(&store, &DatabaseService::databaseFileDamaged);
        QVERIFY_THROWS_EXCEPTION(DatabaseDamagedError, run(store.getAllVaultItems()));
        QVERIFY_THROWS_EXCEPTION(DatabaseDamagedError, run(store.insertVaultItem(item(QStringLiteral("b")))));
        // A read after the failed insert still throws: the damaged state holds until
        // allowNewDatabase().
        QVERIFY_THROWS_EXCEPTION(DatabaseDamagedError, run(store.getAllVaultItems()));
        QVERIFY(store.isDatabaseDamaged());
        // Damage also counts as missing, whereas the file cut below a page in the case above is
        // missing but not damaged.
        QVERIFY(store.isDatabaseMissing());
        // One signal for three failing calls.
        QCOMPARE(damaged.size(), 1);
        QCOMPARE(bytesOf(path), bytes);
        QVERIFY(keptBeside().isEmpty());
        QVERIFY(m_keychain.entries().contains(QStringLiteral("db_key_wrapped")));

        // A restore or the user's word: a new file, and the damaged one kept beside it.
        store.allowNewDatabase();
        QVERIFY(run(store.getAllVaultItems()).isEmpty());
        run(store.insertVaultItem(item(QStringLiteral("c"))));
        QCOMPARE(run(store.getAllVaultItems()).size(), 1);
        QVERIFY(!store.isDatabaseDamaged());
        QCOMPARE(keptBeside().size(), 1);
        QVERIFY(keptBeside().constFirst().startsWith(QStringLiteral("drennvale.db.damaged-")));
        QCOMPARE(bytesOf(QDir(folder()).filePath(keptBeside().constFirst())), bytes);
    }

    // A file that another connection holds locked fails a read for now: nothing is called damaged.
    void aPassingFailureIsNotDamage()
    {
        writeVaultOf500Items();
        SqlCipherDatabaseService store(folder(), m_clock, 30);
        QCOMPARE(run(store.getAllVaultItems()).size(), 500);
        // The second connection needs the vault's database key; the first candidate is taken to be
        // that key.
        const QString key = run(CryptoService::dbPasswordCandidates(nullptr)).constFirst();
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(store.databasePath()).constData(), &other), SQLITE_OK);
        QCOMPARE(SqlCipherKeying::key(other, key, SqlCipherFormat::kCurrent), SQLITE_OK);
        // EXCLUSIVE takes the lock at once, without any write, so the store's read meets a held
        // lock.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        bool failed = false;
        try {
            (void)run(store.getAllVaultItems());
        } catch (const DatabaseMissingError &) {
            QFAIL("a locked file was taken for a damaged one");
        } catch (const std::exception &) {
            failed = true;
        }
        // Released before the checks below, so the final read finds the file free.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY(failed);
        QVERIFY(!store.isDatabaseMissing());
        // All 500 items read again: the failure left no missing or damaged state behind.
        QCOMPARE(run(store.getAllVaultItems()).size(), 500);
    }

    void permissionWithoutALossChangesNothing()
    {
        SqlCipherDatabaseService store(folder(), m_clock, 30);
        // Given before any loss, the permission is not kept for a later one.
        store.allowNewDatabase();
        run(store.insertVaultItem(item(QStringLiteral("a"))));
        QVERIFY(QFile::remove(store.databasePath()));
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store.getAllVaultItems()));
    }

    void noKeyOfThisVaultMakesTheFile_data()
    {
        QTest::addColumn<bool>("foreignKey");
        QTest::newRow("first run") << false;
        QTest::newRow("only another vault's database key") << true;
    }
    void noKeyOfThisVaultMakesTheFile()
    {
        QFETCH(bool, foreignKey);
        // A wrapped key that this vault's key cannot open counts like no key: the store makes a
        // new file instead of reporting the vault missing.
        if (foreignKey)
            m_keychain.entries().insert(QStringLiteral("db_key_wrapped"), QStringLiteral("not under this vault's key"));
        SqlCipherDatabaseService store(folder(), m_clock, 30);
        QVERIFY(run(store.getAllVaultItems()).isEmpty());
        QVERIFY(QFileInfo::exists(store.databasePath()));
        QVERIFY(!store.isDatabaseMissing());
    }
};

QTEST_GUILESS_MAIN(TestMissingDatabase)
#include "tst_missing_database.moc"
