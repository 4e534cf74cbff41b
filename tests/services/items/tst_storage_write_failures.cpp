#include "core/sql/StorageFailure.h"
#include "services/items/BackupService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using TaskRunner::run;

namespace {

const QString kMaster = QStringLiteral("write failure master");
const QString kFilePassword = QStringLiteral("the right file password");

enum class Fault { diskFull, readOnlyFile, folderRemoved, none };

// The file's immutable flag (root ignores modes, not this flag); false where it cannot be set.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

VaultItem sealedItem(const QString &id, const QString &title)
{
    VaultItem item;
    item.id = id;
    item.title = title;
    item.createdAt = 10;
    item.updatedAt = 20;
    // Large enough that a few of them need new pages of the file.
    const QString payload = QStringLiteral(R"({"title":"%1","notes":"%2"})").arg(title, QString(3000, u'n'));
    item.encryptedPayload = CipherText::sealText(payload, *CryptoService::loadedKey());
    return item;
}

} // namespace

// A failure to write the vault's own file is told apart from a wrong password or a bad file:
// an import of a right file with the right password that cannot be written says so.
class StorageWriteFailuresTest : public QObject {
    Q_OBJECT

private:
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_preferences;
    FakeClock m_clock;
    QString m_backup;
    QMap<QString, QString> m_vaultEntries;

private slots:
    void initTestCase()
    {
        CryptoService::install(m_keychain, m_preferences);
        run(CryptoService::setupMasterPassword(kMaster));
        run(CryptoService::completeSetup());
        // The file to import: made once from a vault of its own.
        QTemporaryDir sourceDir;
        SqlCipherDatabaseService source(sourceDir.path(), m_clock, 30);
        QList<VaultItem> items;
        for (int i = 0; i < 40; ++i)
            items << sealedItem(QStringLiteral("file-%1").arg(i), QStringLiteral("File item %1").arg(i));
        run(source.insertVaultItems(items));
        BackupService exporter(source);
        m_backup = run(exporter.createExportContent(kFilePassword));
        m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
        m_vaultEntries = m_keychain.entries();
    }

    // Each case is a vault of its own: no database key of an earlier one.
    void init()
    {
        m_keychain.entries() = m_vaultEntries;
        CryptoService::forgetOpenDbKey();
    }

    void importTellsWriteFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("outcome");
        const int writeFailed = int(BackupImportOutcome::writeFailed);
        QTest::newRow("disk full") << int(Fault::diskFull) << kFilePassword << writeFailed;
        QTest::newRow("read-only database file") << int(Fault::readOnlyFile) << kFilePassword << writeFailed;
        QTest::newRow("data folder removed") << int(Fault::folderRemoved) << kFilePassword << writeFailed;
        QTest::newRow("wrong password") << int(Fault::none) << QStringLiteral("wrong")
                                        << int(BackupImportOutcome::refused);
        QTest::newRow("all well") << int(Fault::none) << kFilePassword << int(BackupImportOutcome::imported);
    }
    void importTellsWriteFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, password);
        QFETCH(int, outcome);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("data"));
        auto store = std::make_unique<SqlCipherDatabaseService>(folder, m_clock, 30);
        run(store->insertVaultItem(sealedItem(QStringLiteral("local"), QStringLiteral("Local"))));
        bool immutable = false;
        switch (Fault(fault)) {
        case Fault::diskFull: {
            // The file may not grow by a single page: what a full disk does to SQLite.
            auto db = run(store->database());
            const auto pages = run(db->query(QStringLiteral("PRAGMA page_count")));
            run(db->execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.first().first().toLongLong())));
            break;
        }
        case Fault::readOnlyFile: {
            // Opened anew on a file that cannot be written: a mode where modes count, the
            // immutable flag for root.
            store.reset();
            const QString file = QDir(folder).filePath(QStringLiteral("drennvale.db"));
            if (::geteuid() == 0) {
                immutable = setImmutable(file, true);
                if (!immutable)
                    QSKIP("running as root on a file system without the immutable flag");
            } else {
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0400) == 0);
            }
            store = std::make_unique<SqlCipherDatabaseService>(folder, m_clock, 30);
            QCOMPARE(run(store->getAllVaultItems()).size(), 1);
            break;
        }
        case Fault::folderRemoved:
            QVERIFY(QDir(folder).removeRecursively());
            break;
        case Fault::none:
            break;
        }
        BackupService backup(*store);
        const BackupImportOutcome result = run(backup.importVaultWithOutcome(m_backup, password));
        if (immutable)
            setImmutable(QDir(folder).filePath(QStringLiteral("drennvale.db")), false);
        QCOMPARE(int(result), outcome);
        if (Fault(fault) == Fault::folderRemoved) {
            // Nothing was made where the folder was.
            QVERIFY(!QFileInfo::exists(folder));
            return;
        }
        // A failed import leaves the vault as it was.
        const int expected = outcome == int(BackupImportOutcome::imported) ? 41 : 1;
        QCOMPARE(run(store->getAllVaultItems()).size(), expected);
    }

    void writesOfTheStoreAreTold_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save on a full disk") << QStringLiteral("save");
        QTest::newRow("delete with the data folder removed") << QStringLiteral("delete");
    }
    // What the editor, the list's delete and the restores get from the store.
    void writesOfTheStoreAreTold()
    {
        QFETCH(QString, operation);
        QTemporaryDir root;
        SqlCipherDatabaseService store(root.filePath(QStringLiteral("data")), m_clock, 30);
        run(store.insertVaultItem(sealedItem(QStringLiteral("a"), QStringLiteral("A"))));
        auto db = run(store.database());
        const auto pages = run(db->query(QStringLiteral("PRAGMA page_count")));
        run(db->execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.first().first().toLongLong())));
        std::exception_ptr failure;
        try {
            if (operation == QLatin1String("save")) {
                QList<VaultItem> many;
                for (int i = 0; i < 10; ++i)
                    many << sealedItem(QStringLiteral("n%1").arg(i), QStringLiteral("N"));
                run(store.insertVaultItems(many));
            } else {
                QVERIFY(QDir(root.filePath(QStringLiteral("data"))).removeRecursively());
                run(store.deleteVaultItem(QStringLiteral("a")));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QVERIFY(StorageFailure::isWriteFailure(failure));
    }

    void otherFailuresAreNotWriteFailures()
    {
        QVERIFY(!StorageFailure::isWriteFailure(std::make_exception_ptr(std::runtime_error("Decryption failed"))));
        QVERIFY(!StorageFailure::isWriteFailure(std::exception_ptr()));
        // A file that is not a database under this key is no write failure either.
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("drennvale.db"));
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        std::exception_ptr failure;
        try {
            auto connection = SqlConnection::open(path);
            connection->query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QVERIFY(!StorageFailure::isWriteFailure(failure));
    }
};

QTEST_GUILESS_MAIN(StorageWriteFailuresTest)
#include "tst_storage_write_failures.moc"
