#include "core/DebugLog.h"
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/recovery/ForgotPasswordModel.h"
#include "features/recovery/ForgotPasswordScreen.h"
#include "platform/DeepLinks.h"
#include "services/cloud/CloudStores.h"
#include "services/cloud/DeepLinkBrowserSignIn.h"
#include "services/cloud/DesktopGoogleAuthService.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/sync/SyncService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AuthNotifier.h"
#include "support/FakeClock.h"
#include "support/FakeGoogleServer.h"
#include "support/FakeMicrosoftServer.h"
#include "support/InMemoryCloudStore.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"
#include "support/TestBrowser.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

using TaskRunner::run;

namespace {

FakeClock &testClock()
{
    static FakeClock instance;
    return instance;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One computer: its keychain, preferences, database folder and its three cloud stores. Only one
// is running at a time, because the key hierarchy's state belongs to the process.
struct Installation {
    QString password;
    QString recoveryKey;
    InMemorySecureStore keychain;
    InMemoryPreferences preferences;
    QTemporaryDir folder;
    QMap<QString, QString> setUpEntries;
    std::unique_ptr<SqlCipherDatabaseService> db;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<DesktopGoogleAuthService> googleAuth;
    std::unique_ptr<GoogleDriveService> drive;
    std::unique_ptr<DeepLinkBrowserSignIn> browserSignIn;
    std::unique_ptr<OneDriveService> oneDrive;
    std::unique_ptr<ICloudSyncService> iCloud;
};

// What the screen runs for a chosen store: make it usable without asking, then restore.
QCoro::Task<int> restoreFrom(CloudStorageProvider *store, SyncService *sync, QString newPassword, QString recoveryKey)
{
    co_await store->ensureAuthorized();
    const int count = co_await sync->restoreWithRecoveryKey(*store, newPassword, recoveryKey);
    co_return count;
}

} // namespace

// The forgot-password road through ForgotPasswordModel with the real key hierarchy, SQLCipher
// item stores and the access state: a backup made on one computer becomes, with its recovery
// key, the vault of another computer under a new master password.
class ForgotPasswordRoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void backupFromOneComputerOpensOnAnotherWithANewPassword();
    void wrongRecoveryKeyLeavesTheVaultAsItWas();
    void restoreFailingAfterTheKeysChangedLeavesNoKeyLoaded();
    void leavingOrLockingDuringARestoreLeavesNoKeyBehindTheLock_data();
    void leavingOrLockingDuringARestoreLeavesNoKeyBehindTheLock();
    void failedUploadAfterTheRestoreIsNotAFailedRestore();
    void restoreAfterARestartFromEachStore_data();
    void restoreAfterARestartFromEachStore();

private:
    Installation alpha;
    Installation beta;
    Installation *active = nullptr;
    FakeGoogleServer google;
    FakeMicrosoftServer microsoft;
    TestBrowser browser;
    // The host side: the deep links of the Microsoft sign-in and the iCloud Drive channel,
    // whose one file is iCloudFile.
    BinaryMessenger messenger;
    DeepLinks links{&messenger};
    MethodChannel deepLinkHost{&messenger, QLatin1String(DeepLinks::kChannel)};
    MethodChannel iCloudHost{&messenger, QLatin1String(ICloudSyncService::kChannel)};
    std::optional<QString> iCloudFile;
    CryptoVaultAccess vault;
    std::unique_ptr<AuthNotifier> auth;

    void setUp(Installation &installation, const QString &password)
    {
        installation.password = password;
        CryptoService::lock();
        CryptoService::install(installation.keychain, installation.preferences);
        installation.recoveryKey = run(CryptoService::setupMasterPassword(password));
        run(CryptoService::completeSetup());
        installation.setUpEntries = installation.keychain.entries();
    }

    // Starts the installation as the program does: locked, its item store over its folder, its
    // saved Google sign-in restored.
    void start(Installation &installation)
    {
        CryptoService::lock();
        if (active)
            retire(*active);
        CryptoService::forgetOpenDbKey();
        active = &installation;
        CryptoService::install(installation.keychain, installation.preferences);
        installation.db = std::make_unique<SqlCipherDatabaseService>(installation.folder.path(), testClock(), 30);
        installation.sync = std::make_unique<SyncService>(*installation.db);
        DesktopGoogleAuthService::Options options;
        options.endpoints = {google.authorization(), google.token(), google.apis()};
        options.port = freePort();
        options.requestLimit = std::chrono::milliseconds(5000);
        installation.googleAuth = std::make_unique<DesktopGoogleAuthService>(
            installation.keychain, testClock(),
            GoogleClientRegistration{QStringLiteral("client-1"), google.clientSecret}, browser.opener(), options);
        installation.drive =
            std::make_unique<GoogleDriveService>(*installation.googleAuth, google.apis().toString(), 5);
        installation.browserSignIn =
            std::make_unique<DeepLinkBrowserSignIn>(links, browser.opener(), std::chrono::milliseconds(20000));
        installation.oneDrive = std::make_unique<OneDriveService>(
            installation.keychain, testClock(), QStringLiteral("ms-client"), *installation.browserSignIn,
            OneDriveEndpoints{microsoft.identity(), microsoft.graph()}, std::chrono::milliseconds(5000));
        installation.iCloud = std::make_unique<ICloudSyncService>(&messenger, installation.preferences);
        // As the program starts: the Google sign-in's restore begins at once; nothing restores
        // the other stores while the vault is locked.
        run(installation.drive->initialize());
        auth = std::make_unique<AuthNotifier>(vault);
        QVERIFY(QTest::qWaitFor([&] { return auth->state() == AuthState::locked; }, 10000));
    }

    static void retire(Installation &installation)
    {
        if (installation.db)
            QVERIFY(QTest::qWaitFor([&] { return !installation.db->isOpen(); }, 5000));
        installation.sync.reset();
        installation.iCloud.reset();
        installation.oneDrive.reset();
        installation.browserSignIn.reset();
        installation.drive.reset();
        installation.googleAuth.reset();
        installation.db.reset();
    }

    static VaultItem item(const QString &id, const QString &title, qint64 updatedAt)
    {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["title"] = title.toStdString();
        payload["category_type"] = "credential";
        payload["color"] = 0;
        payload["created_at"] = 1;
        payload["updated_at"] = updatedAt;
        payload["deleted"] = 0;
        payload["password"] = ("secret of " + title).toStdString();
        VaultItem result;
        result.id = id;
        result.title = title;
        result.createdAt = 1;
        result.updatedAt = updatedAt;
        result.encryptedPayload =
            CipherText::sealText(QString::fromStdString(payload.dump()), *CryptoService::loadedKey());
        return result;
    }

    // "id:title" of every row that decrypts with the loaded key, sorted by id.
    QString localState()
    {
        QList<VaultItem> items = run(active->db->getAllVaultItems(true));
        std::sort(items.begin(), items.end(), [](const VaultItem &a, const VaultItem &b) { return a.id < b.id; });
        QStringList specs;
        for (const VaultItem &entry : items)
            specs << entry.id + QLatin1Char(':') + entry.title;
        return specs.join(QLatin1Char(' '));
    }

    std::shared_ptr<ForgotPasswordModel> model(CloudStorageProvider &store)
    {
        SyncService *sync = active->sync.get();
        CloudStorageProvider *chosen = &store;
        return std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
            *auth, vault,
            [chosen, sync](CloudProvider, QString newPassword, QString recoveryKey) {
                return restoreFrom(chosen, sync, newPassword, recoveryKey);
            },
            [](CloudProvider) { return true; }, [] { return CryptoService::isUnlocked(); }});
    }

    // The forgot-password screen's own restore over the installation's stores.
    std::shared_ptr<ForgotPasswordModel> screenModel(CloudStores &stores)
    {
        return std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
            *auth, vault, ForgotPasswordScreen::cloudRestore(&stores, active->sync.get()),
            [](CloudProvider) { return true; }, [] { return CryptoService::isUnlocked(); }});
    }

    // The envelope alpha's vault uploads holding two items.
    QString alphaEnvelope()
    {
        start(alpha);
        [&] { QVERIFY(run(auth->unlockWithPassword(alpha.password))); }();
        InMemoryCloudStore store;
        run(active->db->insertVaultItem(item(QStringLiteral("a1"), QStringLiteral("Bank"), 10)));
        run(active->db->insertVaultItem(item(QStringLiteral("a2"), QStringLiteral("Mail"), 11)));
        (void)run(active->sync->backup(store));
        auth->lock(true);
        return store.stored().value_or(QString());
    }

    // The access state and the key hierarchy agree: unlocked exactly when the data key is held.
    void verifyStateMatchesKey() { QCOMPARE(auth->state() == AuthState::unlocked, CryptoService::isUnlocked()); }
};

void ForgotPasswordRoadTest::initTestCase()
{
    DebugLog::silence();
    browser.onDeepLink = [this](const QUrl &url) {
        deepLinkHost.invokeMethod(QStringLiteral("openUrl"), url.toString(QUrl::FullyEncoded));
    };
    iCloudHost.setMethodCallHandler([this](const MethodCall &call, const MethodChannel::ReplyCallback &reply) {
        if (call.method == QLatin1String("isICloudAvailable"))
            reply(MethodReply::success(true));
        else if (call.method == QLatin1String("downloadBackup"))
            reply(MethodReply::success(iCloudFile ? QVariant(*iCloudFile) : QVariant()));
        else if (call.method == QLatin1String("uploadBackup")) {
            iCloudFile = call.arguments.toMap().value(QStringLiteral("content")).toString();
            reply(MethodReply::success(true));
        } else
            reply(MethodReply::notImplemented());
    });
    setUp(alpha, QStringLiteral("alpha password"));
    setUp(beta, QStringLiteral("beta password"));
}

void ForgotPasswordRoadTest::init()
{
    CryptoService::lock();
    if (active)
        retire(*active);
    active = nullptr;
    auth.reset();
    google.files.clear();
    microsoft.content.reset();
    iCloudFile.reset();
    // Each test starts from the two freshly set-up vaults with empty item stores.
    for (Installation *installation : {&alpha, &beta}) {
        installation->keychain.entries() = installation->setUpEntries;
        const QDir dir(installation->folder.path());
        for (const QString &name : dir.entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
    }
}

void ForgotPasswordRoadTest::cleanupTestCase()
{
    CryptoService::lock();
    if (active)
        retire(*active);
    auth.reset();
}

void ForgotPasswordRoadTest::backupFromOneComputerOpensOnAnotherWithANewPassword()
{
    // Alpha signs in to Google Drive, keeps two items and backs them up.
    start(alpha);
    QVERIFY(run(auth->unlockWithPassword(alpha.password)));
    run(alpha.drive->connect());
    run(active->db->insertVaultItem(item(QStringLiteral("a1"), QStringLiteral("Bank"), 10)));
    run(active->db->insertVaultItem(item(QStringLiteral("a2"), QStringLiteral("Mail"), 11)));
    QCOMPARE(run(active->sync->backup(*alpha.drive)), 2);
    QCOMPARE(google.files.size(), 1);
    auth->lock(true);

    // Beta holds a Google sign-in of the same account and a vault whose password is forgotten.
    start(beta);
    QVERIFY(run(auth->unlockWithPassword(beta.password)));
    run(beta.drive->connect());
    auth->lock(true);
    start(beta);
    QVERIFY(beta.drive->isSignedIn());

    const auto road = model(*beta.drive);
    const QString newPassword = QStringLiteral("new password on beta");
    const std::optional<int> count = run(road->executeRestore(
        CloudProvider::googleDrive, QStringLiteral("  ") + alpha.recoveryKey, newPassword + QStringLiteral(" ")));
    QCOMPARE(count, std::optional<int>(2));
    QCOMPARE(road->error(), ForgotPasswordModel::Error::none);
    QVERIFY(!road->isLoading());
    QCOMPARE(auth->state(), AuthState::unlocked);
    QVERIFY(CryptoService::isUnlocked());
    QCOMPARE(localState(), QStringLiteral("a1:Bank a2:Mail"));

    // The next start opens with the new password only, and alpha's recovery key still works.
    auth->lock(true);
    start(beta);
    QVERIFY(!run(auth->unlockWithPassword(beta.password)));
    QVERIFY(run(auth->unlockWithPassword(newPassword)));
    QCOMPARE(localState(), QStringLiteral("a1:Bank a2:Mail"));
    auth->lock(true);
}

void ForgotPasswordRoadTest::wrongRecoveryKeyLeavesTheVaultAsItWas()
{
    InMemoryCloudStore store;
    store.setStored(alphaEnvelope());
    start(beta);
    const auto road = model(store);
    const std::optional<int> count =
        run(road->executeRestore(CloudProvider::googleDrive, beta.recoveryKey, QStringLiteral("new password")));
    QVERIFY(!count);
    QCOMPARE(road->error(), ForgotPasswordModel::Error::restoreFailed);
    QVERIFY2(!road->errorDetail().contains(QStringLiteral("Exception: ")), qPrintable(road->errorDetail()));
    QVERIFY(!road->errorDetail().isEmpty());
    QCOMPARE(auth->state(), AuthState::locked);
    QVERIFY(!CryptoService::isUnlocked());
    QVERIFY(store.uploads().isEmpty());
    QVERIFY(run(auth->unlockWithPassword(beta.password)));
    auth->lock(true);
}

void ForgotPasswordRoadTest::restoreFailingAfterTheKeysChangedLeavesNoKeyLoaded()
{
    InMemoryCloudStore store;
    store.setStored(alphaEnvelope());
    start(beta);
    // The restore adopts alpha's keys, which loads alpha's data key, and then fails.
    SyncService *sync = active->sync.get();
    const auto road = std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
        *auth, vault,
        [&store, sync](CloudProvider, QString newPassword, QString recoveryKey) -> QCoro::Task<int> {
            (void)co_await restoreFrom(&store, sync, newPassword, recoveryKey);
            throw std::runtime_error("Exception: the item store went away");
        },
        [](CloudProvider) { return true; }, [] { return CryptoService::isUnlocked(); }});
    const std::optional<int> count =
        run(road->executeRestore(CloudProvider::iCloud, alpha.recoveryKey, QStringLiteral("new password")));
    QVERIFY(!count);
    QCOMPARE(road->error(), ForgotPasswordModel::Error::restoreFailed);
    QCOMPARE(road->errorDetail(), QStringLiteral("the item store went away"));
    QCOMPARE(auth->state(), AuthState::locked);
    QVERIFY(!CryptoService::isUnlocked());
}

enum class Interruption { leaveScreen, lock };
Q_DECLARE_METATYPE(Interruption)

void ForgotPasswordRoadTest::leavingOrLockingDuringARestoreLeavesNoKeyBehindTheLock_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<bool>("duringUpload"); // else while the backup is downloaded
    QTest::newRow("screen left while downloading") << Interruption::leaveScreen << false;
    QTest::newRow("screen left while uploading the merged backup") << Interruption::leaveScreen << true;
    QTest::newRow("locked while downloading") << Interruption::lock << false;
    QTest::newRow("locked while uploading the merged backup") << Interruption::lock << true;
}

void ForgotPasswordRoadTest::leavingOrLockingDuringARestoreLeavesNoKeyBehindTheLock()
{
    QFETCH(Interruption, interruption);
    QFETCH(bool, duringUpload);
    InMemoryCloudStore store;
    store.setStored(alphaEnvelope());
    start(beta);
    store.holdDownloads(!duringUpload);
    store.holdUploads(duringUpload);
    const QString newPassword = QStringLiteral("new password on beta");

    // Held by the running restore too: a wait that fails returns from the test while the restore
    // still runs, and it must not write into a frame that is gone. The waits allow for two key
    // derivations on a loaded machine.
    const auto count = std::make_shared<std::optional<int>>();
    const auto done = std::make_shared<bool>(false);
    {
        auto road = model(store);
        auto running = [](std::shared_ptr<ForgotPasswordModel> m, QString key, QString password,
                          std::shared_ptr<std::optional<int>> out,
                          std::shared_ptr<bool> finished) -> QCoro::Task<void> {
            *out = co_await m->executeRestore(CloudProvider::iCloud, key, password);
            *finished = true;
        };
        (void)running(road, alpha.recoveryKey, newPassword, count, done);
        QVERIFY(QTest::qWaitFor([&] { return store.waitingCount() == 1; }, 60000));
        if (interruption == Interruption::leaveScreen)
            road->abandon();
        else
            auth->lock(true);
    } // the screen's hold on the model ends; the running restore keeps it alive
    store.holdDownloads(false);
    store.holdUploads(false);
    store.release();
    QVERIFY(QTest::qWaitFor([&] { return *done; }, 60000));

    // Never a loaded key behind the locked screen, nor an unlocked state without the key.
    verifyStateMatchesKey();
    if (interruption == Interruption::leaveScreen) {
        QVERIFY(!*count);
        QCOMPARE(auth->state(), AuthState::locked);
    }
    // The restore itself went through: the new password opens alpha's items.
    auth->lock(true);
    start(beta);
    QVERIFY(run(auth->unlockWithPassword(newPassword)));
    QCOMPARE(localState(), QStringLiteral("a1:Bank a2:Mail"));
    auth->lock(true);
}

void ForgotPasswordRoadTest::failedUploadAfterTheRestoreIsNotAFailedRestore()
{
    InMemoryCloudStore store;
    store.setStored(alphaEnvelope());
    start(beta);
    store.failUploads(QStringLiteral("Exception: quota exceeded"));
    const auto road = model(store);
    const std::optional<int> count =
        run(road->executeRestore(CloudProvider::oneDrive, alpha.recoveryKey, QStringLiteral("new password")));
    QCOMPARE(count, std::optional<int>(2));
    QCOMPARE(road->error(), ForgotPasswordModel::Error::none);
    QCOMPARE(auth->state(), AuthState::unlocked);
    QVERIFY(CryptoService::isUnlocked());
    QCOMPARE(localState(), QStringLiteral("a1:Bank a2:Mail"));
    auth->lock(true);
}

Q_DECLARE_METATYPE(CloudProvider)

void ForgotPasswordRoadTest::restoreAfterARestartFromEachStore_data()
{
    QTest::addColumn<CloudProvider>("provider");
    QTest::newRow("Google Drive") << CloudProvider::googleDrive;
    QTest::newRow("OneDrive") << CloudProvider::oneDrive;
    QTest::newRow("iCloud Drive") << CloudProvider::iCloud;
}

void ForgotPasswordRoadTest::restoreAfterARestartFromEachStore()
{
    QFETCH(CloudProvider, provider);
    const QString envelope = alphaEnvelope();
    QVERIFY(!envelope.isEmpty());

    // Beta connected the store in an earlier run, and the store holds alpha's backup.
    start(beta);
    QVERIFY(run(auth->unlockWithPassword(beta.password)));
    switch (provider) {
    case CloudProvider::googleDrive:
        run(beta.drive->connect());
        google.files = {{QStringLiteral("file-a"), QStringLiteral("drennvale_sync.enc"),
                         QStringLiteral("appDataFolder"), false, envelope.toUtf8()}};
        break;
    case CloudProvider::oneDrive:
        run(beta.oneDrive->connect());
        microsoft.content = envelope.toUtf8();
        break;
    case CloudProvider::iCloud:
        QVERIFY(run(beta.iCloud->connect()));
        iCloudFile = envelope;
        break;
    }
    auth->lock(true);

    // The next start: the password is forgotten, and the vault stays locked.
    start(beta);
    QVERIFY(!beta.oneDrive->isSignedIn());
    QVERIFY(!beta.iCloud->isSignedIn());
    CloudStores stores{*beta.drive, *beta.oneDrive, *beta.iCloud};
    const auto road = screenModel(stores);
    const QString newPassword = QStringLiteral("new password after a restart");
    const std::optional<int> count = run(road->executeRestore(provider, alpha.recoveryKey, newPassword));
    QVERIFY2(count, qPrintable(road->errorDetail()));
    QCOMPARE(*count, 2);
    QCOMPARE(road->error(), ForgotPasswordModel::Error::none);
    QCOMPARE(auth->state(), AuthState::unlocked);
    QCOMPARE(localState(), QStringLiteral("a1:Bank a2:Mail"));
    QVERIFY(stores.store(provider).isSignedIn());

    // The new password opens the restored vault on the next start.
    auth->lock(true);
    start(beta);
    QVERIFY(run(auth->unlockWithPassword(newPassword)));
    QCOMPARE(localState(), QStringLiteral("a1:Bank a2:Mail"));
    auth->lock(true);
}

QTEST_MAIN(ForgotPasswordRoadTest)
#include "tst_forgot_password_road.moc"
