/*
 * Checks that the vault's folder, database file, SQLite journal and settings INI file end up
 * readable and writable by their owner alone under a permissive umask. This holds whether the
 * service creates them or finds them left with wider modes. Each case builds its own temporary
 * root, and init() resets the keychain and forgets the open database key so every store starts as
 * a new installation. Inner braces end each service or store before the next one opens the same
 * files.
 */
#include "platform/SettingsPreferencesStore.h"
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
#include <sys/stat.h>

using TaskRunner::run;

namespace {

// The permission bits of a path, as the file system holds them.
int modeOf(const QString &path)
{
    struct stat info {};
    // Returns -1 when stat fails, as for a file that no longer exists; the journal check below
    // accepts that.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Keeps the permission bits plus setuid, setgid and sticky and drops the file type, so a
    // folder compares directly with 0700.
    return int(info.st_mode & 07777);
}

void setMode(const QString &path, int mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

} // namespace

// The vault's folder and files are the owner's only, whatever the umask, new or left by an
// earlier build with wider modes.
class TestPrivateFiles : public QObject {
    Q_OBJECT

private:
    InMemorySecureStore secrets;
    InMemoryPreferences preferences;
    FakeClock clock;
    // The umask from before the test, put back in cleanupTestCase().
    mode_t savedMask = 0;
    QMap<QString, QString> vaultEntries;

private slots:
    void initTestCase()
    {
        // A permissive umask, as many desktops have: every mode below is the program's own doing.
        savedMask = ::umask(0022);
        CryptoService::install(secrets, preferences);
        run(CryptoService::setupMasterPassword(QStringLiteral("files password")));
        run(CryptoService::completeSetup());
        vaultEntries = secrets.entries();
    }
    void cleanupTestCase() { ::umask(savedMask); }
    // Each case is a new installation: no database key of the last one's folder.
    void init()
    {
        secrets.entries() = vaultEntries;
        CryptoService::forgetOpenDbKey();
    }

    void databaseFolderAndFiles_data()
    {
        QTest::addColumn<bool>("earlierBuild");
        QTest::newRow("made now") << false;
        QTest::newRow("left readable by an earlier build") << true;
    }
    void databaseFolderAndFiles()
    {
        QFETCH(bool, earlierBuild);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("share/drennvale"));
        if (earlierBuild) {
            QVERIFY(QDir().mkpath(folder));
            // 0755 stands for the wider folder an earlier build left; the service must narrow it
            // to 0700.
            setMode(folder, 0755);
        }
        {
            SqlCipherDatabaseService service(folder, clock, 30);
            VaultItem item;
            item.id = QStringLiteral("a");
            item.title = QStringLiteral("A");
            item.encryptedPayload =
                CipherText::sealText(QStringLiteral("{\"title\":\"A\"}"), *CryptoService::loadedKey());
            run(service.insertVaultItem(item));
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(service.databasePath()), 0600);
            // Only when the service made the whole path must the intermediate share folder be
            // 0700; in the other row mkpath made it under the umask.
            if (!earlierBuild)
                QCOMPARE(modeOf(root.filePath(QStringLiteral("share"))), 0700);
            // A journal left beside the file, as SQLite leaves one after a crash.
            QFile journal(service.databasePath() + QStringLiteral("-wal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.close();
            // Both are widened while the service still holds the file, so the next open must
            // narrow them again.
            setMode(journal.fileName(), 0644);
            setMode(service.databasePath(), 0644);
        }
        {
            SqlCipherDatabaseService again(folder, clock, 30);
            QCOMPARE(run(again.getAllVaultItems()).size(), 1);
            QCOMPARE(modeOf(again.databasePath()), 0600);
            // Either outcome passes: the journal narrowed to 0600, or gone once the database is
            // opened.
            QVERIFY(modeOf(again.databasePath() + QStringLiteral("-wal")) == 0600 ||
                    modeOf(again.databasePath() + QStringLiteral("-wal")) == -1);
        }
    }

    void preferencesFile_data()
    {
        QTest::addColumn<bool>("earlierBuild");
        QTest::newRow("made now") << false;
        QTest::newRow("left readable by an earlier build") << true;
    }
    void preferencesFile()
    {
        QFETCH(bool, earlierBuild);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("config/drennvale"));
        const QString file = folder + QStringLiteral("/drennvale.ini");
        if (earlierBuild) {
            QVERIFY(QDir().mkpath(folder));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // A minimal valid header, so the store opens an existing file rather than making one.
            old.write("[General]\n");
            old.close();
            setMode(folder, 0755);
            setMode(file, 0644);
        }
        {
            SettingsPreferencesStore store(file);
            store.setString(QStringLiteral("app_theme"), QStringLiteral("dark"));
            store.setBool(QStringLiteral("local_bridge_enabled"), true);
        }
        // Checked after the store is destroyed, on the modes its writes left behind.
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(SettingsPreferencesStore(file).getString(QStringLiteral("app_theme")).value_or(QString()),
                 QStringLiteral("dark"));
        // Reading back through a second store must not widen the mode again.
        QCOMPARE(modeOf(file), 0600);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
