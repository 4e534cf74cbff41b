/*
 * Checks that a vault database file written in each earlier SQLCipher format is converted to the
 * current format the first time SqlCipherDatabaseService opens it. It also checks that a wrong key
 * leaves the file as it was, and that killing the conversion right after any of its steps loses no
 * rows. The kill test runs this same executable again as a child process: main looks for an
 * environment variable and, if it is set, runs convertAndDieAfterStep instead of the test slots.
 * initTestCase sets up a master password once and snapshots the store's entries. init restores
 * that snapshot, adds the clear database key and makes an empty temporary folder, so each test
 * writes its own file from scratch.
 */
#include "core/DebugLog.h"
#include "core/sql/SqlConnection.h"
#include "core/sql/SqlError.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseFormatConversion.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using TaskRunner::run;

namespace {

const QString kPassword = QStringLiteral("format password");
const QString kDbKey = QStringLiteral("earlier-build key");
// Forty rows of about a kilobyte each, so every format's file spans many pages.
constexpr int kItems = 40;
// The child's orders: the database's path and the step after which it stops itself.
const char *const kChildPath = "DRENNVALE_FORMAT_CHILD_PATH";
const char *const kChildStep = "DRENNVALE_FORMAT_CHILD_STEP";

// In the child: converts the file and is killed (SIGKILL, as kill -9) right after the step.
int convertAndDieAfterStep(const QString &path, int step)
{
    // The child process runs none of the test slots, so it initialises SQLCipher itself before
    // touching the file.
    SqlCipherDatabaseService::initializeSqlCipher();
    // The callback gets each step as the conversion reaches it and compares its integer value with
    // the one passed from the parent. SIGKILL ends the process at once, with no unwinding or
    // cleanup, so the parent sees a crash exit.
    const DatabaseFormatConversion conversion([step](DatabaseFormatConversion::Step reached) {
        if (int(reached) == step)
            std::raise(SIGKILL);
    });
    // run drives the conversion task to its end on this thread; only the kill, an exception or a
    // normal return ends it.
    try {
        (void)run(conversion.convertIfEarlier(path, kDbKey));
    } catch (const std::exception &) {
        // Exit code 2 means the conversion threw before the chosen step. Like the return of 0
        // below, it is a normal exit, so the parent's CrashExit check fails.
        return 2;
    }
    return 0; // the step was never reached
}

} // namespace

class TestDatabaseFileFormat : public QObject {
    Q_OBJECT

private:
    // Replaced in init, which deletes the previous folder and every file left in it.
    std::unique_ptr<QTemporaryDir> dir;
    // Installed into CryptoService once for the whole run, so it must outlive every test.
    std::unique_ptr<InMemorySecureStore> store;
    InMemoryPreferences preferences;
    FakeClock clock;
    // The store's entries right after setup, copied back in init so that no test sees another
    // test's key entries.
    QMap<QString, QString> vaultEntries;

    // The one file name the service opens in its folder; filesBesideTheDatabase leaves out the
    // same name.
    QString path() const { return dir->filePath(QStringLiteral("drennvale.db")); }

    // A version 2 file in an earlier format, as a build before the current format wrote it.
    void writeEarlierFormatFile(const SqlCipherFormat &format)
    {
        // Keys the connection with the given earlier format, then builds the version 2 schema of
        // an id column and one encrypted payload column.
        auto connection = SqlConnection::open(path());
        connection->key(kDbKey, format);
        connection->execute(
            QStringLiteral("CREATE TABLE VaultItems (id TEXT PRIMARY KEY, encrypted_payload TEXT NOT NULL)"));
        connection->execute(QStringLiteral("PRAGMA user_version = 2"));
        // Sealing needs the vault key loaded, so this only works while unlocked; init makes sure
        // of that.
        const SecureBytes key = *CryptoService::loadedKey();
        // All forty inserts share one transaction.
        connection->transaction([&] {
            for (int i = 0; i < kItems; ++i) {
                // Titles are zero-padded to three digits: i = 7 gives "Item 007".
                const QString title = QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'));
                // About a kilobyte each, so that rows overflow the earliest format's pages.
                const QString json = QStringLiteral(R"({"title":"%1","category_type":"credential","notes":"%2"})")
                                         .arg(title, QString(900, QLatin1Char('n')));
                // Ids run from id-0 to id-39, each with its sealed JSON as the payload.
                connection->execute(QStringLiteral("INSERT INTO VaultItems VALUES (?, ?)"),
                                    {QStringLiteral("id-%1").arg(i), CipherText::sealText(json, key)});
            }
        });
    }
    // Whether the file opens in the format, and with how many rows then.
    static std::optional<qint64> rowsInFormat(const QString &file, const SqlCipherFormat &format)
    {
        // Any SqlError while opening, keying or counting becomes nullopt, so a file that is not in
        // this format reads as "does not open".
        try {
            auto connection = SqlConnection::open(file);
            connection->key(kDbKey, format);
            // The first value of the first row is the count.
            return connection->query(QStringLiteral("SELECT count(*) FROM VaultItems")).value(0).value(0).toLongLong();
        } catch (const SqlError &) {
            return std::nullopt;
        }
    }
    int listedItems()
    {
        // Drops the cached database key so that the new service reads it from the store and opens
        // the file afresh.
        CryptoService::forgetOpenDbKey();
        SqlCipherDatabaseService service(dir->path(), clock, 30);
        return int(run(service.getAllVaultItems()).size());
    }
    QStringList filesBesideTheDatabase() const
    {
        // Only regular files count. Once the database is removed, an empty list means the service
        // left nothing beside it.
        QStringList names = QDir(dir->path()).entryList(QDir::Files);
        names.removeAll(QStringLiteral("drennvale.db"));
        return names;
    }

    static void addEarlierFormatColumn()
    {
        // An earlier format is passed through the data table as its page size and KDF iteration
        // count.
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("kdfIterations");
    }
    static void addEarlierFormatRows()
    {
        // One data row per earlier format, named after its page size.
        for (const SqlCipherFormat &format : kEarlierSqlCipherFormats)
            QTest::addRow("%d-byte pages", format.pageSize) << format.pageSize << format.kdfIterations;
    }
    // Rebuilds the format from the current data row, so it only works inside a data-driven test
    // function.
    static SqlCipherFormat fetchedFormat()
    {
        QFETCH(int, pageSize);
        QFETCH(int, kdfIterations);
        return {pageSize, kdfIterations};
    }

private slots:
    void initTestCase()
    {
        // Silences debug logging for the run.
        DebugLog::silence();
        store = std::make_unique<InMemorySecureStore>();
        CryptoService::install(*store, preferences);
        // Sets up the vault once; each test then restores the entries this leaves in the store.
        run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        vaultEntries = store->entries();
    }

    void init()
    {
        // A test may end locked, and writing sealed items needs the vault key.
        if (!CryptoService::isUnlocked())
            QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        store->entries() = vaultEntries;
        // The clear key the earlier build used; the service finds it under db_key.
        store->entries().insert("db_key", kDbKey);
        CryptoService::forgetOpenDbKey();
        dir = std::make_unique<QTemporaryDir>();
    }

    // A file of an earlier build opens with every item and is converted once: afterwards it opens
    // in the current format only, keeps its schema version, and nothing else in the folder (a
    // backup file, say) is touched or left beside it.
    void earlierFormatFileIsConvertedOnItsFirstOpen_data()
    {
        // One run per earlier format.
        addEarlierFormatColumn();
        addEarlierFormatRows();
    }

    void earlierFormatFileIsConvertedOnItsFirstOpen()
    {
        writeEarlierFormatFile(fetchedFormat());
        // An unrelated file in the folder, whose name and bytes must both survive the conversion.
        QFile backup(dir->filePath(QStringLiteral("vault-backup.json")));
        QVERIFY(backup.open(QIODevice::WriteOnly));
        backup.write("{\"version\":3}");
        backup.close();

        // The first open through the service does the conversion and must still list all forty
        // items.
        QCOMPARE(listedItems(), kItems);
        // After the conversion the file opens in the current format, and in none of the earlier
        // ones.
        QCOMPARE(rowsInFormat(path(), SqlCipherFormat::kCurrent), std::optional<qint64>(kItems));
        for (const SqlCipherFormat &format : kEarlierSqlCipherFormats)
            QCOMPARE(rowsInFormat(path(), format), std::nullopt);
        auto connection = SqlConnection::open(path());
        connection->key(kDbKey, SqlCipherFormat::kCurrent);
        // The conversion keeps the schema version the earlier build wrote.
        QCOMPARE(connection->userVersion(), 2);
        connection->close();
        // The backup is still the only file beside the database.
        QCOMPARE(filesBesideTheDatabase(), QStringList{QStringLiteral("vault-backup.json")});
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), QByteArray("{\"version\":3}"));

        // A second open finds the current format at once: nothing to convert.
        const QByteArray converted = [&] {
            // The converted bytes are captured so that the second open can be shown not to rewrite
            // the file.
            QFile file(path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QCOMPARE(listedItems(), kItems);
        QFile again(path());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), converted);
    }

    // A key that opens the file in no format converts nothing: the file stays as it was.
    void wrongKeyConvertsNothing_data()
    {
        // One run per earlier format.
        addEarlierFormatColumn();
        addEarlierFormatRows();
    }

    void wrongKeyConvertsNothing()
    {
        writeEarlierFormatFile(fetchedFormat());
        // Replaces the stored key with one the file was not written with.
        store->entries().insert("db_key", QStringLiteral("another key"));
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // Without this the service could reuse the database key cached by an earlier test.
        CryptoService::forgetOpenDbKey();
        SqlCipherDatabaseService service(dir->path(), clock, 30);
        // The file opens in no format with this key, so the listing throws.
        QVERIFY_THROWS_EXCEPTION(std::exception, run(service.getAllVaultItems()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte for byte the same as before the failed open.
        QCOMPARE(file.readAll(), before);
        // No copy or partial conversion is left beside the file.
        QVERIFY(filesBesideTheDatabase().isEmpty());
    }

    // The conversion killed (SIGKILL) right after each of its steps leaves a file that opens with
    // all its items, in whichever format it then holds.
    void killedAfterAnyStepLosesNothing_data()
    {
        addEarlierFormatColumn();
        // The step is stored as its integer value and handed to the child through the environment.
        QTest::addColumn<int>("step");
        const std::pair<const char *, DatabaseFormatConversion::Step> steps[] = {
            {"leftovers cleared", DatabaseFormatConversion::Step::LeftoversCleared},
            {"exported", DatabaseFormatConversion::Step::Exported},
            {"proven", DatabaseFormatConversion::Step::Proven},
            {"swapped in", DatabaseFormatConversion::Step::SwappedIn}};
        // Every earlier format crossed with all four steps, giving rows such as "1024-byte pages,
        // exported".
        for (const SqlCipherFormat &format : kEarlierSqlCipherFormats) {
            for (const auto &[name, step] : steps)
                QTest::addRow("%d-byte pages, %s", format.pageSize, name)
                    << format.pageSize << format.kdfIterations << int(step);
        }
    }

    void killedAfterAnyStepLosesNothing()
    {
        QFETCH(int, step);
        const SqlCipherFormat earlier = fetchedFormat();
        writeEarlierFormatFile(earlier);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildPath), path());
        environment.insert(QString::fromLatin1(kChildStep), QString::number(step));
        child.setProcessEnvironment(environment);
        // Runs this test binary again with no arguments; main sees the environment variables and
        // runs only the conversion.
        child.start(QCoreApplication::applicationFilePath(), {});
        // Waits up to sixty seconds for the child.
        QVERIFY(child.waitForFinished(60000));
        // A crash exit shows the child was killed at the step, rather than returning 0 or 2.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // The steps are compared as integers. SwappedIn and any later step mean the current-format
        // file has already replaced the earlier one.
        const bool swapped = step >= int(DatabaseFormatConversion::Step::SwappedIn);
        // Before any further open, the file must hold all forty rows in the format it was left in.
        QCOMPARE(rowsInFormat(path(), swapped ? SqlCipherFormat::kCurrent : earlier), std::optional<qint64>(kItems));
        // A normal open then finishes or redoes the conversion.
        QCOMPARE(listedItems(), kItems);
        QCOMPARE(rowsInFormat(path(), SqlCipherFormat::kCurrent), std::optional<qint64>(kItems));
        // The failure message lists any leftover files.
        QVERIFY2(filesBesideTheDatabase().isEmpty(), qPrintable(filesBesideTheDatabase().join(QLatin1Char(' '))));
    }
};

int main(int argc, char **argv)
{
    // Both modes need the application object: the child for the conversion, the parent for
    // QProcess and the test run.
    QCoreApplication app(argc, argv);
    const QString childPath = qEnvironmentVariable(kChildPath);
    // Only a child has the path set. A step that is missing or not a number reads as 0.
    if (!childPath.isEmpty())
        return convertAndDieAfterStep(childPath, qEnvironmentVariableIntValue(kChildStep));
    TestDatabaseFileFormat test;
    // Without the variable, the test slots run with the command-line arguments.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_database_file_format.moc"
