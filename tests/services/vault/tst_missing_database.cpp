#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using TaskRunner::run;

// The vault's file gone while the keychain holds its keys: said, never replaced by an empty one
// until the user or a restore asks for it.
class TestMissingDatabase : public QObject {
    Q_OBJECT

private:
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_preferences;
    FakeClock m_clock;
    QMap<QString, QString> m_vaultEntries;
    std::unique_ptr<QTemporaryDir> m_root;

    QString folder() const { return m_root->filePath(QStringLiteral("share/drennvale")); }
    VaultItem item(const QString &id)
    {
        VaultItem v;
        v.id = id;
        v.title = id;
        v.encryptedPayload =
            CipherText::sealText(QStringLiteral("{\"title\":\"%1\"}").arg(id), *CryptoService::loadedKey());
        return v;
    }

private slots:
    void initTestCase()
    {
        CryptoService::install(m_keychain, m_preferences);
        run(CryptoService::setupMasterPassword(QStringLiteral("missing file password")));
        run(CryptoService::completeSetup());
        m_vaultEntries = m_keychain.entries();
    }
    void init()
    {
        m_keychain.entries() = m_vaultEntries;
        CryptoService::forgetOpenDbKey();
        m_root = std::make_unique<QTemporaryDir>();
    }

    void goneWhileOpenOrBeforeTheNextRun_data()
    {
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
        QSignalSpy missing(store.get(), &DatabaseService::databaseFileMissing);

        // Every access says so; nothing is made, not even the folder.
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->getAllVaultItems()));
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->insertVaultItem(item(QStringLiteral("b")))));
        QVERIFY(store->isDatabaseMissing());
        QCOMPARE(missing.size(), 1);
        QVERIFY(!QFileInfo::exists(store->databasePath()));
        QCOMPARE(QFileInfo::exists(folder()), !folderToo);
        QVERIFY(m_keychain.entries().contains(QStringLiteral("db_key_wrapped")));

        // On the user's word a new, empty file is made; a later loss is told again.
        store->allowNewDatabase();
        QVERIFY(run(store->getAllVaultItems()).isEmpty());
        QVERIFY(QFileInfo::exists(store->databasePath()));
        QVERIFY(!store->isDatabaseMissing());
        run(store->insertVaultItem(item(QStringLiteral("c"))));
        QVERIFY(QFile::remove(store->databasePath()));
        QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(store->getAllVaultItems()));
        QCOMPARE(missing.size(), 2);
    }

    void permissionWithoutALossChangesNothing()
    {
        SqlCipherDatabaseService store(folder(), m_clock, 30);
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
