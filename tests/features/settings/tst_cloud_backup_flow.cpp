/*
 * Runs CloudBackupFlow against the real SQLCipher database, SyncService and CryptoService key
 * handling, with an in-memory cloud store and scripted answers in place of windows. Each Home is
 * one installation in a fresh temporary folder. Its Steps send the flow's connection check,
 * password prompts, confirmations and re-encryption back to lists and flags on that Home, which
 * record the titles asked. initTestCase first makes a backup under a second vault's own keys, then
 * installs the keychain that every later case shares. init unlocks again if needed and drops the
 * stored database key, so each case begins as a new installation. The cases compare the
 * confirmations and prompts asked, the uploads and downloads, the notices, the item counts and the
 * refresh counts with their data rows.
 */
#include "core/DebugLog.h"
#include "features/settings/CloudBackupFlow.h"
#include "l10n/AppLocalizations.h"
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncErrors.h"
#include "services/sync/SyncService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"

#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryCloudStore.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using TaskRunner::run;

namespace {

// This installation's master password. kOtherMaster protects the second vault whose backup
// initTestCase makes.
const QString kMaster = QStringLiteral("home master");
const QString kOtherMaster = QStringLiteral("other vault master");

// One clock, created on first use, shared by every Home's database and providers.
FakeClock &testClock()
{
    static FakeClock clock;
    return clock;
}

// Seals its payload with CryptoService::loadedKey(), which is dereferenced, so call it only while
// a vault is unlocked.
VaultItem noteItem(const QString &id, qint64 updatedAt)
{
    VaultItem item;
    item.id = id;
    item.title = QStringLiteral("Item ") + id;
    item.categoryType = QStringLiteral("secureNote");
    item.createdAt = 1;
    item.updatedAt = updatedAt;
    item.encryptedPayload =
        CipherText::sealText(QStringLiteral(R"({"title":"Item %1","note":"n"})").arg(id), *CryptoService::loadedKey());
    return item;
}

// One running installation: its item store, sync service, providers and the flow, with
// scripted windows (password answers and confirmation answers in order).
struct Home {
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    QTemporaryDir dir;
    // Built in the constructor body from dir's path. Members are destroyed in reverse order, so
    // flow, providers, sync and the database all go before the temporary folder is removed.
    std::unique_ptr<SqlCipherDatabaseService> database;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<CloudBackupFlow> flow;
    InMemoryCloudStore store;

    // The answer ensureConnected gives, read each time the flow asks.
    bool connected = true;
    // Answers for the password prompts in the order they are asked; once the list is empty, a
    // prompt gets nullopt, which stands for a prompt that was closed.
    QList<std::optional<QString>> passwordAnswers;
    QStringList promptTitles;
    // Answers for the confirmations in order; an empty list answers false, which declines.
    QList<bool> confirmAnswers;
    QStringList confirmTitles;
    // When set, reEncrypt throws before it reaches the sync service.
    bool failReEncrypt = false;
    // Every notice the flow emits, in order.
    QList<CloudBackupFlow::Notice> notices;

    Home()
    {
        database = std::make_unique<SqlCipherDatabaseService>(dir.path(), testClock(), 30);
        sync = std::make_unique<SyncService>(*database);
        // The last lambda answers 0 for any string.
        AppProviders::Dependencies deps{
            preferences, settings, vault, clipboard, lifecycle, testClock(), [](const QString &) { return 0; }};
        deps.itemStore = database.get();
        deps.syncService = sync.get();
        providers = std::make_unique<AppProviders>(std::move(deps));
        CloudBackupFlow::Steps steps;
        // Every provider is served by this one store.
        steps.storeFor = [this](CloudProvider) -> CloudStorageProvider & { return store; };
        // These lambdas are not coroutines themselves. They call static coroutines that take this
        // as an argument, so the pointer lives in the coroutine frame instead of in a lambda's
        // captures.
        steps.ensureConnected = [this](CloudProvider) -> QCoro::Task<bool> { return isConnected(this); };
        // The prompt's second and third arguments are ignored; only the title is recorded.
        steps.askPassword = [this](QString title, QString, bool) -> QCoro::Task<std::optional<QString>> {
            return answer(this, title);
        };
        steps.confirm = [this](QString title, QString) -> QCoro::Task<bool> { return confirmed(this, title); };
        // Uses the real master-password check, so a wrong or untrimmed password fails as it would
        // outside the test.
        steps.verifyMasterPassword = [](QString password) { return CryptoService::verifyMasterPassword(password); };
        steps.reEncrypt = [this](QString password) -> QCoro::Task<void> { return reEncrypt(this, password); };
        flow = std::make_unique<CloudBackupFlow>(*providers, *sync, std::move(steps));
        // No context object is given; the lambda captures this, and the flow it listens to is
        // owned by the same Home.
        QObject::connect(flow.get(), &CloudBackupFlow::notice,
                         [this](const CloudBackupFlow::Notice &n) { notices << n; });
    }

    static QCoro::Task<bool> isConnected(Home *self)
    {
        const bool connected = self->connected;
        co_return connected;
    }
    static QCoro::Task<std::optional<QString>> answer(Home *self, QString title)
    {
        self->promptTitles << title;
        // Records the title, then takes the oldest answer, or nullopt once the answers run out.
        co_return self->passwordAnswers.isEmpty() ? std::nullopt : self->passwordAnswers.takeFirst();
    }
    static QCoro::Task<bool> confirmed(Home *self, QString title)
    {
        self->confirmTitles << title;
        // With no answer left, the confirmation counts as declined.
        co_return self->confirmAnswers.isEmpty() ? false : self->confirmAnswers.takeFirst();
    }
    static QCoro::Task<void> reEncrypt(Home *self, QString password)
    {
        // Throws inside the coroutine, so the exception reaches the flow when it awaits this step.
        if (self->failReEncrypt)
            throw std::runtime_error("keychain refused the new wrap");
        co_await self->sync->reEncryptWithPassword(password);
    }

    QStringList noticeTexts() const
    {
        QStringList texts;
        for (const auto &n : notices)
            texts << n.text;
        return texts;
    }
    // Runs the query to completion synchronously and counts the rows.
    int itemCount() { return int(run(database->getAllVaultItems()).size()); }
};

// English texts, used to build the expected notice and title strings.
std::unique_ptr<AppLocalizations> en()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

} // namespace

// Cloud backup and restore through the real sync service, the real SQLCipher store and the
// real key hierarchy, against a store in memory.
class CloudBackupFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void backup_data();
    void backup();
    void restore_data();
    void restore();
    void restoreOfAnotherVaultsBackupAsksFirst();
    void restoreWhoseKeyStepFailsIsReportedHalfDone();

private:
    // The keychain and preferences that CryptoService uses in every case after initTestCase.
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_keyPreferences;
    // Another vault's backup, made under its own keys.
    QString m_foreignBackup;
};

void CloudBackupFlowTest::initTestCase()
{
    DebugLog::silence();
    {
        InMemorySecureStore otherKeychain;
        InMemoryPreferences otherPreferences;
        CryptoService::install(otherKeychain, otherPreferences);
        run(CryptoService::setupMasterPassword(kOtherMaster));
        run(CryptoService::completeSetup());
        Home other;
        run(other.database->insertVaultItem(noteItem(QStringLiteral("x"), 5)));
        run(other.database->insertVaultItem(noteItem(QStringLiteral("y"), 6)));
        run(other.sync->backup(other.store));
        // Keeps a copy of the backup text as stored, for the cases that meet another vault's
        // backup.
        m_foreignBackup = *other.store.stored();
        // Locks, waits up to 5000 ms for the other database to close, and forgets its key, so the
        // install below starts without the other vault's key open.
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([&] { return !other.database->isOpen(); }, 5000));
        CryptoService::forgetOpenDbKey();
    }
    CryptoService::install(m_keychain, m_keyPreferences);
    run(CryptoService::setupMasterPassword(kMaster));
    run(CryptoService::completeSetup());
}

void CloudBackupFlowTest::init()
{
    // An earlier case can leave the vault locked; unlocking with kMaster must still work, which
    // also holds after the foreign restore, because that restore leaves the vault under kMaster.
    if (!CryptoService::isUnlocked())
        QVERIFY(run(CryptoService::unlockWithPassword(kMaster)));
    CryptoService::forgetOpenDbKey();
    // Each case is a new installation with a folder of its own: the last one's database key
    // goes with its folder (a missing file under a kept key is refused).
    m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
}

void CloudBackupFlowTest::backup_data()
{
    QTest::addColumn<QString>("remote"); // none, own, legacy, foreign
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("failDownload");
    QTest::addColumn<QString>("asked"); // the confirmation's title, or empty
    QTest::addColumn<int>("uploads");
    QTest::addColumn<QString>("notice");

    const auto l = en();
    // Two items are inserted in backup(), hence backupSuccess(2). With no remote text, nothing is
    // asked.
    QTest::newRow("first backup") << "none" << false << ""
                                  << "" << 1 << l->backupSuccess(2);
    QTest::newRow("over its own backup") << "own" << false << ""
                                         << "" << 1 << l->backupSuccess(2);
    // An old-form text at the remote is asked about first. Declining leaves no upload and no
    // notice.
    QTest::newRow("old form kept on cancel") << "legacy" << false << "" << l->settingsLegacyBackupTitle() << 0 << "";
    QTest::newRow("old form overwritten")
        << "legacy" << true << "" << l->settingsLegacyBackupTitle() << 1 << l->backupSuccess(2);
    QTest::newRow("another vault's kept on cancel")
        << "foreign" << false << "" << l->cloudBackupForeignTitle() << 0 << "";
    QTest::newRow("another vault's overwritten")
        << "foreign" << true << "" << l->cloudBackupForeignTitle() << 1 << l->backupSuccess(2);
    // A download failing with a socket message is reported with the network sentence after
    // backupFailed.
    QTest::newRow("network down") << "own" << false << "SocketException: Connection refused"
                                  << "" << 0 << l->backupFailed() + ": " + l->settingsCloudErrorNetwork();
    // A failure with no known kind is shown with its "Exception: " prefix removed.
    QTest::newRow("unclassified failure shown without its marker")
        << "own" << false << "Exception: OneDrive download failed (409)"
        << "" << 0 << l->backupFailed() + ": OneDrive download failed (409)";
}

void CloudBackupFlowTest::backup()
{
    QFETCH(QString, remote);
    QFETCH(bool, overwrite);
    QFETCH(QString, failDownload);
    QFETCH(QString, asked);
    QFETCH(int, uploads);
    QFETCH(QString, notice);
    Home home;
    run(home.database->insertVaultItem(noteItem(QStringLiteral("a"), 10)));
    run(home.database->insertVaultItem(noteItem(QStringLiteral("b"), 11)));
    if (remote == QLatin1String("own")) {
        run(home.sync->backup(home.store));
        // Writing its own text back makes the store hold it as preset content, so the flow meets
        // it as a remote.
        home.store.setStored(*home.store.stored()); // not counted below
    } else if (remote == QLatin1String("legacy")) {
        home.store.setStored(QStringLiteral("an old-form backup text"));
    } else if (remote == QLatin1String("foreign")) {
        home.store.setStored(m_foreignBackup);
    }
    // Uploads made while setting up the remote are subtracted, so only the flow's own upload is
    // counted.
    const int uploadsBefore = int(home.store.uploads().size());
    // One answer is always queued; rows that ask nothing leave it unused, and confirmTitles is
    // then checked as empty.
    home.confirmAnswers << overwrite;
    home.store.failDownloads(failDownload);

    run(home.flow->backup(CloudProvider::oneDrive));

    QCOMPARE(home.confirmTitles, asked.isEmpty() ? QStringList() : QStringList{asked});
    QCOMPARE(int(home.store.uploads().size()) - uploadsBefore, uploads);
    QCOMPARE(home.noticeTexts(), notice.isEmpty() ? QStringList() : QStringList{notice});
    // Whatever the outcome, the flow is no longer busy and auth's ignoreLifecycle is false again.
    QVERIFY(!home.flow->isBackingUp());
    QVERIFY(!home.providers->auth().ignoreLifecycle);
}

void CloudBackupFlowTest::restore_data()
{
    QTest::addColumn<QString>("remote"); // none, own, legacy, damaged
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("backupPassword"); // empty: the prompt was closed
    QTest::addColumn<QString>("masterPassword");
    QTest::addColumn<QString>("failDownload");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<int>("items"); // after the restore
    QTest::addColumn<int>("refreshes");

    const auto l = en();
    // The spaces around both passwords are trimmed. Two prompts (backup, then master) are asked,
    // both items arrive, and the vault is refreshed once.
    QTest::newRow("restored, passwords trimmed") << "own" << true << kMaster + " "
                                                 << " " + kMaster << "" << l->restoreSuccess(2) << 0 << 2 << 2 << 1;
    // No backup password is queued, so the first prompt gets nullopt and the test checks that the
    // download count stays the same.
    QTest::newRow("backup prompt closed: the store is never asked")
        << "own" << true << ""
        << ""
        << "" << l->settingsRestoreCancelled() << 0 << 1 << 0 << 0;
    // One prompt is still asked, so the backup password is asked before the connection check
    // fails.
    QTest::newRow("not signed in") << "own" << false << kMaster << ""
                                   << "" << l->oneDriveSyncFailed() << 0 << 1 << 0 << 0;
    QTest::newRow("no backup") << "none" << true << kMaster << ""
                               << "" << l->noCloudBackupFoundProvider(QStringLiteral("OneDrive")) << 0 << 1 << 0 << 0;
    // The master password is queued but only one prompt is asked: the old form is refused before
    // the master prompt, with its own duration.
    QTest::newRow("old form refused before the master password")
        << "legacy" << true << kMaster << kMaster << "" << l->settingsLegacyBackupUnreadable()
        << CloudBackupFlow::kLegacyUnreadableMs << 1 << 0 << 0;
    // The master answer is left out, so the second prompt gets nullopt.
    QTest::newRow("master prompt closed") << "own" << true << kMaster << ""
                                          << "" << l->settingsRestoreCancelledNoLocalPassword() << 0 << 2 << 0 << 0;
    QTest::newRow("wrong master password") << "own" << true << kMaster << "not it"
                                           << "" << l->incorrectPasswordError() << 0 << 2 << 0 << 0;
    // The backup's key does not unwrap: the sync service's own sentence, as any other failure.
    QTest::newRow("wrong backup password")
        << "own" << true << "not the backup's" << kMaster << "" << QString::fromUtf8(SyncErrors::kInvalidMasterPassword)
        << CloudBackupFlow::kRestoreFailureMs << 2 << 0 << 0;
    // Only the backup prompt is asked before the download fails; the notice uses
    // kRestoreFailureMs.
    QTest::newRow("network down") << "own" << true << kMaster << kMaster << "SocketException: Network is unreachable"
                                  << l->settingsCloudErrorNetwork() << CloudBackupFlow::kRestoreFailureMs << 1 << 0
                                  << 0;
}

void CloudBackupFlowTest::restore()
{
    QFETCH(QString, remote);
    QFETCH(bool, connected);
    QFETCH(QString, backupPassword);
    QFETCH(QString, masterPassword);
    QFETCH(QString, failDownload);
    QFETCH(QString, notice);
    QFETCH(int, durationMs);
    QFETCH(int, prompts);
    QFETCH(int, items);
    QFETCH(int, refreshes);
    Home home;
    if (remote == QLatin1String("own")) {
        // This vault's backup of two items, then the items are gone locally.
        Home before;
        run(before.database->insertVaultItem(noteItem(QStringLiteral("a"), 10)));
        run(before.database->insertVaultItem(noteItem(QStringLiteral("b"), 11)));
        run(before.sync->backup(home.store));
        // Home is another installation of the keys: the earlier one's database key goes.
        m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
        CryptoService::forgetOpenDbKey();
    } else if (remote == QLatin1String("legacy")) {
        home.store.setStored(QStringLiteral("an old-form backup text"));
    }
    home.connected = connected;
    home.store.failDownloads(failDownload);
    // Answers are queued backup first, then master; an empty one is skipped, so that prompt gets
    // nullopt.
    if (!backupPassword.isEmpty())
        home.passwordAnswers << backupPassword;
    if (!masterPassword.isEmpty())
        home.passwordAnswers << masterPassword;
    const int downloadsBefore = home.store.downloadCount();

    run(home.flow->restore(CloudProvider::oneDrive));

    QCOMPARE(home.noticeTexts(), QStringList{notice});
    // The duration is checked on the first notice; every row expects exactly one notice.
    QCOMPARE(home.notices.first().durationMs, durationMs);
    QCOMPARE(home.promptTitles.size(), prompts);
    if (backupPassword.isEmpty())
        QCOMPARE(home.store.downloadCount(), downloadsBefore);
    // None of these rows asks a confirmation.
    QVERIFY(home.confirmTitles.isEmpty());
    QCOMPARE(home.itemCount(), items);
    // The refresh state counts refreshes: 1 after a good restore, 0 otherwise.
    QCOMPARE(home.providers->vaultRefresh().state(), refreshes);
    QVERIFY(!home.flow->isRestoring());
    QVERIFY(!home.providers->auth().ignoreLifecycle);
    // This installation's master password still opens the vault.
    QVERIFY(run(CryptoService::verifyMasterPassword(kMaster)));
}

void CloudBackupFlowTest::restoreOfAnotherVaultsBackupAsksFirst()
{
    const auto l = en();
    // The vault's keys; the database key belongs to each Home's own new folder.
    const auto vaultKeys = [this] {
        QMap<QString, QString> keys = m_keychain.entries();
        keys.remove(QStringLiteral("db_key_wrapped"));
        return keys;
    };
    const QMap<QString, QString> keysBefore = vaultKeys();
    {
        // Declined: nothing changes, not even the keys.
        Home home;
        home.store.setStored(m_foreignBackup);
        // Both passwords are queued, but declining stops the flow after the backup prompt, so only
        // that title is recorded.
        home.passwordAnswers << kOtherMaster << kMaster;
        home.confirmAnswers << false;
        run(home.flow->restore(CloudProvider::googleDrive));
        QCOMPARE(home.confirmTitles, QStringList{l->settingsRestoreForeignTitle()});
        QCOMPARE(home.noticeTexts(), QStringList{l->settingsRestoreCancelled()});
        QCOMPARE(home.promptTitles, QStringList{l->backupPasswordLabel()});
        QCOMPARE(vaultKeys(), keysBefore);
        QCOMPARE(home.itemCount(), 0);
    }
    // The same reset as init, done between the two Homes of this case.
    m_keychain.entries().remove(QStringLiteral("db_key_wrapped"));
    CryptoService::forgetOpenDbKey();
    {
        // A damaged text that only looks like an envelope is asked about too, then found damaged.
        Home home;
        // The version-2 prefix followed by an empty object passes the first look as an envelope:
        // the confirmation is accepted, then the text is reported corrupt and the keys stay as
        // they were.
        home.store.setStored(SyncEnvelope::kVersion2Prefix + QStringLiteral("{}"));
        home.passwordAnswers << kOtherMaster << kMaster;
        home.confirmAnswers << true;
        run(home.flow->restore(CloudProvider::googleDrive));
        QCOMPARE(home.noticeTexts(), QStringList{l->settingsCloudBackupCorrupt()});
        QCOMPARE(vaultKeys(), keysBefore);
    }
}

void CloudBackupFlowTest::restoreWhoseKeyStepFailsIsReportedHalfDone()
{
    Home home;
    {
        // Backs up one item into home's store; this installation is destroyed when the block ends.
        Home before;
        run(before.database->insertVaultItem(noteItem(QStringLiteral("a"), 10)));
        run(before.sync->backup(home.store));
    }
    home.passwordAnswers << kMaster << kMaster;
    home.failReEncrypt = true;
    run(home.flow->restore(CloudProvider::iCloud));
    // The items were restored but the key step failed: the notice counts the one item, its tone is
    // a warning, and the vault is refreshed once.
    QCOMPARE(home.noticeTexts(), QStringList{en()->settingsRestoreHalfDone(1)});
    QCOMPARE(home.notices.first().tone, CloudBackupFlow::Tone::warning);
    QCOMPARE(home.itemCount(), 1);
    QCOMPARE(home.providers->vaultRefresh().state(), 1);
    QVERIFY(!home.providers->auth().ignoreLifecycle);

    // Accepted: that vault's items and keys arrive, and the vault is put under this
    // installation's master password.
    Home other;
    other.store.setStored(m_foreignBackup);
    other.passwordAnswers << kOtherMaster << kMaster;
    other.confirmAnswers << true;
    run(other.flow->restore(CloudProvider::googleDrive));
    QCOMPARE(other.noticeTexts(), QStringList{en()->restoreSuccess(2)});
    QCOMPARE(other.itemCount(), 2);
    QVERIFY(run(CryptoService::verifyMasterPassword(kMaster)));
    // The other vault's password no longer verifies, so the restored keys now answer only to this
    // installation's password.
    QVERIFY(!run(CryptoService::verifyMasterPassword(kOtherMaster)));
}

QTEST_MAIN(CloudBackupFlowTest)
#include "tst_cloud_backup_flow.moc"
