/*
 * Tests the sync service against an in-memory cloud store, with two separate vault installations
 * (alpha and beta), each with its own keychain, preferences and database folder. The crypto key
 * state is process-wide, so only one installation is active at a time. `activate` locks, retires
 * the previous database, installs the chosen keychain and builds a new database and service over
 * its folder. `init` resets both keychains to their post-setup snapshot, deletes the database
 * files and starts each test with alpha unlocked. Helpers seal items under whichever key is
 * loaded, build envelopes with the active service, and render rows as sorted
 * "id@updatedAt[x]:title" strings. That way merges, pulls, restores and key adoptions can be
 * checked as plain text.
 */
#include "core/crypto/StrictText.h"
#include "services/sync/RestoreCapture.h"
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncErrors.h"
#include "services/sync/SyncService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryCloudStore.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

using TaskRunner::run;
using json = nlohmann::ordered_json;

namespace {

// Keeps the capture of the last restore so that a test can look at it afterwards.
class ObservedSyncService : public SyncService {
public:
    using SyncService::SyncService;
    // Set on every restore that captures local rows, and replaced by the next one. Tests read its
    // size and wipe flag after the restore returns or throws.
    std::shared_ptr<RestoreCapture> lastCapture;

protected:
    // Keeps the same shared capture object the base returns, so a later wipe by the service is
    // visible through lastCapture.
    QCoro::Task<std::shared_ptr<RestoreCapture>> _captureLocalItems() override
    {
        std::shared_ptr<RestoreCapture> capture = co_await SyncService::_captureLocalItems();
        lastCapture = capture;
        co_return capture;
    }
};

// One installation: its keychain, preferences and database folder. Only one is active at a
// time, because the key hierarchy's state is process-wide.
struct Installation {
    // Master password given at setup and used by activate to unlock.
    QString password;
    // Recovery key returned by setupMasterPassword, kept for the recovery-key restore roads.
    QString recoveryKey;
    InMemorySecureStore keychain;
    InMemoryPreferences preferences;
    QTemporaryDir folder;
    // Keychain contents right after setup. init copies them back so adoptions or password resets
    // from one test do not leak into the next.
    QMap<QString, QString> setUpEntries;
    // Rebuilt by every activate. sync holds a reference to *db, so retire resets sync before db.
    std::unique_ptr<SqlCipherDatabaseService> db;
    std::unique_ptr<ObservedSyncService> sync;
};

// One clock shared by every database the fixture builds, created on first call.
FakeClock &testClock()
{
    static FakeClock instance;
    return instance;
}

// Starts a coroutine without waiting for it; the flag tells when it ended (and how).
struct Started {
    // Set last, after any error is stored, so a caller seeing done can read error at once.
    bool done = false;
    // Null when the task finished without throwing.
    std::exception_ptr error;
};

// T must be a value type: the wrapper stores the awaited value, and fills the optional only when
// the caller passed one.
template <typename T>
std::shared_ptr<Started> start(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result = nullptr)
{
    auto state = std::make_shared<Started>();
    // The lambda captures nothing and takes its arguments by value, so the task, flag and output
    // live in the coroutine frame rather than in the temporary lambda object.
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<Started> flag,
                      std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        try {
            T value = co_await std::move(inner);
            if (out)
                out->emplace(std::move(value));
        } catch (...) {
            // Exceptions are stored, not rethrown, so a failing task still ends with done set.
            flag->error = std::current_exception();
        }
        flag->done = true;
    };
    (void)wrapper(std::move(task), state, std::move(result));
    return state;
}

// Rethrows the stored exception only to read its what() text for a failure message. It returns an
// empty string when the task did not throw.
QString errorText(const std::shared_ptr<Started> &started)
{
    try {
        if (started->error)
            std::rethrow_exception(started->error);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Another vault's keys adopted with its master password, as a restore adopts them: unwrapped
// and proven, then adopted.
QCoro::Task<bool> adoptWithMasterPassword(SyncEnvelope::Version2Fields keys, QString password)
{
    // A null result means the password does not open these keys, and nothing is adopted. The
    // optional fields are dereferenced, so the envelope must carry all of them.
    auto dek = co_await CryptoService::unwrapExternalMasterDek(*keys.masterSalt, password, *keys.verificationToken,
                                                               *keys.wrappedMaster);
    if (!dek)
        co_return false;
    // Adoption gets the same salts, token and wrapped keys the unwrap used, plus the recovery salt
    // and recovery wrapping, so the adopted vault stays openable by both secrets.
    co_return co_await CryptoService::adoptExternalMasterDek(std::move(*dek), *keys.masterSalt, password,
                                                             *keys.recoverySalt, *keys.verificationToken,
                                                             *keys.wrappedMaster, *keys.wrappedRecovery);
}

} // namespace

// Fixture switching between two installations over one process-wide key state. Items are sealed
// under the key loaded at the moment item() runs.
class SyncServiceTest : public QObject {
    Q_OBJECT

private:
    Installation alpha;
    Installation beta;
    // The installation whose keychain is installed. activate retires it before switching.
    Installation *active = nullptr;
    // Recreated by init, so upload, download and authorization counts start at zero per test.
    std::unique_ptr<InMemoryCloudStore> cloud;

    // Locks first so setup does not run on top of the other installation's loaded key. The
    // keychain snapshot is taken after completeSetup, so init can return to exactly this state.
    void setUp(Installation &installation, const QString &password)
    {
        installation.password = password;
        CryptoService::lock();
        CryptoService::install(installation.keychain, installation.preferences);
        installation.recoveryKey = run(CryptoService::setupMasterPassword(password));
        run(CryptoService::completeSetup());
        installation.setUpEntries = installation.keychain.entries();
    }

    // Makes the installation the running one, with a fresh item store over its folder.
    void activate(Installation &installation, bool unlock = true)
    {
        CryptoService::lock();
        if (active)
            retire(*active);
        CryptoService::forgetOpenDbKey();
        active = &installation;
        CryptoService::install(installation.keychain, installation.preferences);
        installation.db = std::make_unique<SqlCipherDatabaseService>(installation.folder.path(), testClock(), 30);
        installation.sync = std::make_unique<ObservedSyncService>(*installation.db);
        if (unlock)
            QVERIFY(run(CryptoService::unlockWithPassword(installation.password)));
    }

    // Lets the installation's store close its database after the lock, then drops it.
    static void retire(Installation &installation)
    {
        // Waits up to five seconds for the database to close, which only happens once the crypto
        // state is locked.
        if (installation.db)
            QVERIFY(QTest::qWaitFor([&] { return !installation.db->isOpen(); }, 5000));
        installation.sync.reset();
        installation.db.reset();
    }

    // Builds the JSON that item() seals. ordered_json keeps insertion order, and deleted is
    // written as 1 or 0.
    static QString payload(const QString &title, qint64 updatedAt, bool deleted)
    {
        json object = json::object();
        object["title"] = title.toStdString();
        object["category_type"] = "credential";
        object["color"] = 0;
        object["created_at"] = 1;
        object["updated_at"] = updatedAt;
        object["deleted"] = deleted ? 1 : 0;
        object["password"] = ("secret of " + title).toStdString();
        return QString::fromStdString(object.dump());
    }

    // An item encrypted under the key loaded now.
    static VaultItem item(const QString &id, const QString &title, qint64 updatedAt, bool deleted = false)
    {
        // Requires an unlocked vault, since loadedKey() is dereferenced. An item made while beta
        // is active can only be read back under beta's key.
        VaultItem result;
        result.id = id;
        result.title = title;
        result.createdAt = 1;
        result.updatedAt = updatedAt;
        result.deleted = deleted;
        result.encryptedPayload = CipherText::sealText(payload(title, updatedAt, deleted), *CryptoService::loadedKey());
        return result;
    }

    void put(const VaultItem &entry) { run(active->db->insertVaultItem(entry)); }

    // "id@updatedAt[x]:title" of every row that decrypts with the loaded key, sorted by id.
    QString localState()
    {
        // Tombstones are included, as the "x" marks in the expected strings show. Rows that do not
        // decrypt under the loaded key are left out.
        QList<VaultItem> items = run(active->db->getAllVaultItems(true));
        // Sorting by id makes the string independent of storage order. For example, a tombstone
        // "t" updated at 12 titled "gone" renders as "t@12x:gone".
        std::sort(items.begin(), items.end(), [](const VaultItem &a, const VaultItem &b) { return a.id < b.id; });
        QStringList specs;
        for (const VaultItem &entry : items)
            specs << entry.id + QLatin1Char('@') + QString::number(entry.updatedAt) +
                         (entry.deleted ? QStringLiteral("x") : QString()) + QLatin1Char(':') + entry.title;
        return specs.join(QLatin1Char(' '));
    }

    // The same for an envelope read with the loaded key.
    static QString envelopeState(const QString &envelope)
    {
        // Null when the envelope cannot be read with the loaded key, which makes another vault's
        // envelope compare as "<unreadable>".
        auto items = SyncService::_tryDecryptWithCurrentKey(envelope);
        if (!items)
            return QStringLiteral("<unreadable>");
        std::sort(items->begin(), items->end(), [](const VaultItem &a, const VaultItem &b) { return a.id < b.id; });
        QStringList specs;
        for (const VaultItem &entry : *items)
            specs << entry.id + QLatin1Char('@') + QString::number(entry.updatedAt) +
                         (entry.deleted ? QStringLiteral("x") : QString()) + QLatin1Char(':') + entry.title;
        return specs.join(QLatin1Char(' '));
    }

    // An envelope of the active vault holding these items.
    QString envelopeOf(const QList<VaultItem> &items) { return run(active->sync->_encryptVaultItems(items)); }

    static bool waitFor(const std::shared_ptr<Started> &started)
    {
        // Spins the event loop for up to twenty seconds, which is what lets started coroutines
        // make progress.
        return QTest::qWaitFor([&] { return started->done; }, 20000);
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void storeNotSignedIn();
    void backupUploadsMergedSetWithTombstones();
    void backupReplacesAnUnreadableEnvelope();
    void snapshot_data();
    void snapshot();
    void autoSyncWithoutEnvelopeUploadsLocalSet();
    void autoSyncPullsNewerAndPushesOwn();
    void autoSyncSkipsForeignEnvelope();
    void autoSyncLocked();
    void autoSyncReportsUploadOnlyWhenItHappened();
    void bridgeExportAndMerge();
    void bridgeRefusesForeignAndLocked();

    void syncOperationsTakeTurns();
    void passStopsWhenKeyChanges();
    void passKeepsLocalEditMadeDuringIt();
    void recoveryRestoreReadsPayloadBeforeAdopting();
    void restoreWipesCapturedPlaintext();

    void adoptionAndRewriteAreOneUnit_data();
    void adoptionAndRewriteAreOneUnit();
    void legacyRecoveryRestoreChecksThePayloadFirst();

    void restoreErrors_data();
    void restoreErrors();
    void restoreSameVaultPrefersBackupOnTies();
    void restoreIntoAVaultWhoseFileIsGone();
    void twoInstallationsRoundTrip();
};

void SyncServiceTest::initTestCase()
{
    // Both installations are set up once per run with different passwords, so neither secret opens
    // the other vault.
    DebugLog::silence();
    setUp(alpha, QStringLiteral("alpha password"));
    setUp(beta, QStringLiteral("beta password"));
}

void SyncServiceTest::init()
{
    // Locks before retiring, since retire waits for each database to close.
    CryptoService::lock();
    for (Installation *installation : {&alpha, &beta}) {
        retire(*installation);
        // entries() is assignable, so the whole keychain is replaced by the setup snapshot.
        installation->keychain.entries() = installation->setUpEntries;
        // A fresh, empty database for every test.
        const QDir dir(installation->folder.path());
        for (const QString &name : dir.entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
    }
    // Cleared so the activate below does not retire an installation twice.
    active = nullptr;
    cloud = std::make_unique<InMemoryCloudStore>();
    activate(alpha);
}

void SyncServiceTest::cleanupTestCase()
{
    CryptoService::lock();
    retire(alpha);
    retire(beta);
}

void SyncServiceTest::storeNotSignedIn()
{
    cloud->setSignedIn(false);
    // Each of the four operations must throw the same not-connected message.
    for (int operation = 0; operation < 4; ++operation) {
        try {
            switch (operation) {
            case 0:
                run(active->sync->backup(*cloud));
                break;
            case 1:
                run(active->sync->getRemoteSnapshot(*cloud));
                break;
            case 2:
                run(active->sync->restore(*cloud, alpha.password));
                break;
            case 3:
                run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("new"), alpha.recoveryKey));
                break;
            }
            QFAIL("no error");
        } catch (const SyncException &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Cloud provider is not connected"));
        }
    }
    // autoSync reports the same condition as an empty result instead of throwing. The store must
    // not even be authorized or downloaded from.
    QVERIFY(!run(active->sync->autoSync(*cloud)));
    QCOMPARE(cloud->authorizationCount(), 0);
    QCOMPARE(cloud->downloadCount(), 0);
}

void SyncServiceTest::backupUploadsMergedSetWithTombstones()
{
    put(item("a", "local a", 10));
    put(item("t", "gone", 12, true));
    put(item("s", "shared", 20));
    // The remote holds r only there, an older s, and a t older than the local tombstone (3 against
    // 12).
    cloud->setStored(envelopeOf({item("r", "remote only", 5), item("s", "shared older", 15), item("t", "old t", 3)}));

    // Live items after the merge are a, s (20 beats 15) and r. The tombstone t at 12 beats the
    // remote t at 3 but is not counted.
    QCOMPARE(run(active->sync->backup(*cloud)), 3); // a, s, r; the tombstone is not counted
    QCOMPARE(cloud->uploads().size(), 1);
    // The upload is a version 2 envelope whose JSON starts with version and then recovery_salt.
    QVERIFY(cloud->uploads().first().startsWith(QStringLiteral("DRENNVALE_V2:{\"version\":2,\"recovery_salt\":")));
    QCOMPARE(envelopeState(cloud->uploads().first()),
             QStringLiteral("a@10:local a r@5:remote only s@20:shared t@12x:gone"));
    // Remote winners are not written locally.
    QCOMPARE(localState(), QStringLiteral("a@10:local a s@20:shared t@12x:gone"));
}

void SyncServiceTest::backupReplacesAnUnreadableEnvelope()
{
    activate(beta);
    put(item("b", "beta item", 3));
    const QString betaEnvelope = envelopeOf({item("b", "beta item", 3)});
    activate(alpha);
    put(item("a", "alpha item", 4));
    // A foreign vault's envelope, a legacy-looking text and plain garbage are each replaced by
    // alpha's own set rather than merged. The count stays 1 and beta's item is not carried over.
    for (const QString &stored : {betaEnvelope, QStringLiteral("SALT:abc:DATA:xyz"), QStringLiteral("garbage")}) {
        cloud->setStored(stored);
        QCOMPARE(run(active->sync->backup(*cloud)), 1);
        QCOMPARE(envelopeState(*cloud->stored()), QStringLiteral("a@4:alpha item"));
    }
}

void SyncServiceTest::snapshot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("count");
    // latest is compared through value_or(-1), so -1 expresses an absent timestamp. count -1 is
    // what the legacy and bare rows expect as the item count.
    QTest::addColumn<qint64>("latest"); // -1: none
    QTest::addColumn<bool>("foreign");
    QTest::newRow("nothing stored") << "none" << false << qint64(0) << qint64(-1) << false;
    QTest::newRow("empty text") << "empty" << false << qint64(0) << qint64(-1) << false;
    QTest::newRow("legacy") << "legacy" << true << qint64(-1) << qint64(-1) << false;
    QTest::newRow("bare") << "bare" << true << qint64(-1) << qint64(-1) << false;
    // A foreign envelope and a damaged version 2 text both report present, one item and foreign.
    QTest::newRow("another vault") << "foreign" << true << qint64(1) << qint64(-1) << true;
    QTest::newRow("damaged version 2") << "damaged" << true << qint64(1) << qint64(-1) << true;
    // A lone tombstone counts as zero items, and its updatedAt of 50 is not reported as latest.
    QTest::newRow("all tombstones") << "tombstones" << true << qint64(0) << qint64(-1) << false;
    // x at 10 and y at 30 count, the tombstone z at 90 does not: count 2, latest 30.
    QTest::newRow("live items") << "live" << true << qint64(2) << qint64(30) << false;
    QTest::newRow("version 1 form") << "v1" << true << qint64(1) << qint64(7) << false;
}

void SyncServiceTest::snapshot()
{
    QFETCH(QString, kind);
    QFETCH(bool, present);
    QFETCH(qint64, count);
    QFETCH(qint64, latest);
    QFETCH(bool, foreign);
    QString betaEnvelope;
    // Beta's envelope must be sealed while beta is active, then alpha is brought back for the
    // query.
    if (kind == QLatin1String("foreign")) {
        activate(beta);
        betaEnvelope = envelopeOf({item("b", "b", 1)});
        activate(alpha);
    }
    if (kind == QLatin1String("empty"))
        cloud->setStored(QString());
    else if (kind == QLatin1String("legacy"))
        cloud->setStored(QStringLiteral("SALT:c2FsdA==:DATA:QUJD"));
    else if (kind == QLatin1String("bare"))
        cloud->setStored(QStringLiteral("QUJDRA=="));
    else if (kind == QLatin1String("foreign"))
        cloud->setStored(betaEnvelope);
    else if (kind == QLatin1String("damaged"))
        cloud->setStored(QStringLiteral("DRENNVALE_V2:{\"data\":\"QUJDRA==\""));
    else if (kind == QLatin1String("tombstones"))
        cloud->setStored(envelopeOf({item("x", "x", 50, true)}));
    else if (kind == QLatin1String("live"))
        cloud->setStored(envelopeOf({item("x", "x", 10), item("y", "y", 30), item("z", "z", 90, true)}));
    else if (kind == QLatin1String("v1"))
        cloud->setStored(QStringLiteral("DATA:") +
                         *SyncEnvelope::extractEncryptedData(envelopeOf({item("x", "x", 7)})));

    const auto result = run(active->sync->getRemoteSnapshot(*cloud));
    // Absent both when nothing is stored and when the stored text is empty.
    QCOMPARE(result.has_value(), present);
    if (!present)
        return;
    QCOMPARE(result->itemCount, count);
    QCOMPARE(result->latestUpdatedAt.value_or(-1), latest);
    QCOMPARE(result->isForeign, foreign);
}

void SyncServiceTest::autoSyncWithoutEnvelopeUploadsLocalSet()
{
    // With nothing stored and nothing local, the pass pulls 0 and uploads nothing.
    QCOMPARE(run(active->sync->autoSync(*cloud)), std::optional<int>(0));
    QVERIFY(cloud->uploads().isEmpty()); // nothing local, nothing to upload
    put(item("t", "tomb", 5, true));
    // A tombstone alone is enough to make the pass upload.
    QCOMPARE(run(active->sync->autoSync(*cloud)), std::optional<int>(0));
    QCOMPARE(cloud->uploads().size(), 1);
    QCOMPARE(envelopeState(*cloud->stored()), QStringLiteral("t@5x:tomb"));
}

void SyncServiceTest::autoSyncPullsNewerAndPushesOwn()
{
    put(item("a", "mine newer", 20));
    put(item("b", "mine older", 10));
    put(item("c", "to be deleted", 10));
    // Expected plan: a stays local (20 beats 15); b takes the remote 11 over 10; c takes the
    // remote tombstone at 12; n is new. z is a tombstone for a row never seen here.
    cloud->setStored(envelopeOf({item("a", "theirs older", 15), item("b", "theirs newer", 11), item("c", "c", 12, true),
                                 item("n", "new remote", 3), item("z", "never here", 9, true)}));

    LogRecorder log;
    // Pulled is 3: b, c and n. The remote tombstone z is not written locally, yet it stays in the
    // uploaded envelope.
    QCOMPARE(run(active->sync->autoSync(*cloud)), std::optional<int>(3));
    QCOMPARE(localState(), QStringLiteral("a@20:mine newer b@11:theirs newer c@12x:c n@3:new remote"));
    QCOMPARE(envelopeState(*cloud->stored()),
             QStringLiteral("a@20:mine newer b@11:theirs newer c@12x:c n@3:new remote z@9x:never here"));
    QVERIFY(log.lines().contains(QStringLiteral("AutoSync: pulled 3, uploaded: true")));
}

void SyncServiceTest::autoSyncSkipsForeignEnvelope()
{
    activate(beta);
    const QString betaEnvelope = envelopeOf({item("b", "beta", 1)});
    activate(alpha);
    put(item("a", "alpha", 1));
    cloud->setStored(betaEnvelope);
    LogRecorder log;
    // Beta's envelope is unreadable with alpha's key, so the pass returns no result and leaves it
    // untouched, with no upload.
    QVERIFY(!run(active->sync->autoSync(*cloud)));
    QCOMPARE(*cloud->stored(), betaEnvelope);
    QVERIFY(cloud->uploads().isEmpty());
    QVERIFY(log.lines().contains(QStringLiteral("AutoSync: backup is not readable with this vault key, skipped")));
}

void SyncServiceTest::autoSyncLocked()
{
    put(item("a", "alpha", 1));
    CryptoService::lock();
    // Locked: the pass ends before any download.
    QVERIFY(!run(active->sync->autoSync(*cloud)));
    QCOMPARE(cloud->downloadCount(), 0);
}

void SyncServiceTest::autoSyncReportsUploadOnlyWhenItHappened()
{
    // The plan needs an upload, but the vault locks right after the pull's write: no upload
    // happens, and no line may claim one.
    put(item("a", "old", 1));
    // m exists only locally, so the plan does need an upload.
    put(item("m", "only here", 1));
    cloud->setStored(envelopeOf({item("a", "new", 2)}));
    QObject guard;
    // Any write by the pass locks the vault. guard owns the connection until the function ends,
    // and activate below drops the old store together with it.
    connect(active->db.get(), &DatabaseService::changes, &guard, [] { CryptoService::lock(); });
    LogRecorder log;
    run(active->sync->autoSync(*cloud));
    QVERIFY(cloud->uploads().isEmpty());
    // The lock after the pull's write must prevent both the upload and a log line claiming one.
    QVERIFY(!log.contains(QStringLiteral("AutoSync: pulled 1, uploaded: true")));

    // In step: nothing to upload, and the line says so.
    activate(alpha);
    // The stored envelope now holds exactly the local rows, so nothing differs in either
    // direction.
    cloud->setStored(envelopeOf(run(active->db->getAllVaultItems(true))));
    const int before = int(cloud->uploads().size());
    log.clear();
    QCOMPARE(run(active->sync->autoSync(*cloud)), std::optional<int>(0));
    QCOMPARE(int(cloud->uploads().size()), before);
    QVERIFY(log.lines().contains(QStringLiteral("AutoSync: pulled 0, uploaded: false")));
}

void SyncServiceTest::bridgeExportAndMerge()
{
    put(item("a", "a", 5));
    put(item("t", "t", 6, true));
    // Export includes tombstones: a live at 5 and t deleted at 6.
    const QString exported = run(active->sync->exportCurrentVaultEnvelope());
    QCOMPARE(envelopeState(exported), QStringLiteral("a@5:a t@6x:t"));

    const VaultEnvelopeMerge same = run(active->sync->mergeExternalVaultEnvelope(exported));
    QCOMPARE(same.appliedLocally, 0);
    // Merging the vault's own export applies nothing, yet returns a new envelope text with the
    // same contents.
    QVERIFY(same.mergedEnvelope != exported);
    QCOMPARE(envelopeState(same.mergedEnvelope), QStringLiteral("a@5:a t@6x:t"));

    const VaultEnvelopeMerge merged =
        run(active->sync->mergeExternalVaultEnvelope(envelopeOf({item("a", "newer a", 9), item("b", "b", 1)})));
    // Both a (9 beats 5) and the new b are applied, and the merged envelope matches the local
    // state.
    QCOMPARE(merged.appliedLocally, 2);
    QCOMPARE(localState(), QStringLiteral("a@9:newer a b@1:b t@6x:t"));
    QCOMPARE(envelopeState(merged.mergedEnvelope), QStringLiteral("a@9:newer a b@1:b t@6x:t"));
}

void SyncServiceTest::bridgeRefusesForeignAndLocked()
{
    activate(beta);
    const QString betaEnvelope = envelopeOf({item("b", "beta", 1)});
    activate(alpha);
    // An envelope from another vault is refused with a sync error.
    QVERIFY_THROWS_EXCEPTION(SyncException, run(active->sync->mergeExternalVaultEnvelope(betaEnvelope)));
    CryptoService::lock();
    try {
        run(active->sync->exportCurrentVaultEnvelope());
        QFAIL("exported while locked");
    } catch (const SyncStateError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Vault is locked"));
    }
    // While locked, the state error comes first, even for beta's unreadable envelope.
    QVERIFY_THROWS_EXCEPTION(SyncStateError, run(active->sync->mergeExternalVaultEnvelope(betaEnvelope)));
}

void SyncServiceTest::syncOperationsTakeTurns()
{
    // A pass is suspended in its download; a restore of another vault's backup comes in.
    // The restore must wait: adopting the other key meanwhile would let the pass write and
    // upload under the old one.
    InMemoryCloudStore backupOfBeta;
    activate(beta);
    put(item("b", "beta", 7));
    run(active->sync->backup(backupOfBeta));
    activate(alpha);
    put(item("a", "alpha", 5));

    cloud->setStored(envelopeOf({item("r", "remote", 1)}));
    // Downloads on the main store park until release(). A waiting count of 1 means the pass is
    // suspended inside its download.
    cloud->holdDownloads(true);
    const auto pass = start(active->sync->autoSync(*cloud));
    QVERIFY(QTest::qWaitFor([&] { return cloud->waitingCount() == 1; }, 5000));
    const int downloadsBefore = backupOfBeta.downloadCount();
    const auto restore = start(active->sync->restore(backupOfBeta, beta.password));
    // Gives the restore time to run as far as it can. It has authorized, but must not download
    // until the pass ends.
    QTest::qWait(50);
    QCOMPARE(backupOfBeta.downloadCount(), downloadsBefore); // still waiting for its turn
    QCOMPARE(backupOfBeta.authorizationCount(), 1);
    cloud->holdDownloads(false);
    cloud->release();
    QVERIFY(waitFor(pass));
    QVERIFY(waitFor(restore));
    QVERIFY2(!restore->error, qPrintable(errorText(restore)));
    // The pass finished under alpha's key before the restore adopted beta's.
    QVERIFY(cloud->uploads().size() == 1);
    QCOMPARE(backupOfBeta.downloadCount(), downloadsBefore + 1);
    // After the restore, every row, alpha's own and the pulled r included, reads under beta's
    // adopted key.
    QCOMPARE(localState(), QStringLiteral("a@5:alpha b@7:beta r@1:remote"));
}

void SyncServiceTest::passStopsWhenKeyChanges()
{
    // An empty envelope is built under beta's key only to read its version 2 key fields.
    const QString betaEnvelope = [&] {
        activate(beta);
        const QString text = envelopeOf({});
        activate(alpha);
        return text;
    }();
    const SyncEnvelope::Version2Fields betaKeys = SyncEnvelope::readVersion2(betaEnvelope);

    // First run adopts beta's keys in the middle of the pass, second run locks instead.
    for (const bool adoptAnotherKey : {true, false}) {
        put(item("x", "x old", 1));
        put(item("y", "y old", 1));
        // Snapshot of alpha's keychain, restored after the pass since adoption rewrites it.
        const QMap<QString, QString> saved = alpha.keychain.entries();
        cloud->setStored(envelopeOf({item("x", "x new", 2), item("y", "y new", 2)}));
        const int uploadsBefore = int(cloud->uploads().size());
        // Right after the pass's first write the key changes under it: another vault's keys are
        // adopted behind its back, or the vault locks.
        QObject guard;
        bool changed = false;
        // Reacts to the first write only. The flag stops a second change, or the adoption's own
        // writes, from acting again.
        connect(active->db.get(), &DatabaseService::changes, &guard, [&] {
            if (changed)
                return;
            changed = true;
            if (!adoptAnotherKey) {
                CryptoService::lock();
                return;
            }
            // Spins the loop inside the pass's write until the adoption is done.
            const auto adoption = start(adoptWithMasterPassword(betaKeys, beta.password));
            QVERIFY(waitFor(adoption));
        });
        // The pass must notice the key change, stop with no result and upload nothing.
        QVERIFY(!run(active->sync->autoSync(*cloud)));
        QCOMPARE(int(cloud->uploads().size()), uploadsBefore);
        disconnect(active->db.get(), nullptr, &guard, nullptr);
        alpha.keychain.entries() = saved;
        activate(alpha);
        // Only the first pull was written; the second row was not written under the wrong key.
        QCOMPARE(localState(), QStringLiteral("x@2:x new y@1:y old"));
        // Still two ids: the second pull did not add a row under the wrong key.
        QCOMPARE(run(active->db->getAllVaultItemIds()).size(), 2);
    }
}

void SyncServiceTest::passKeepsLocalEditMadeDuringIt()
{
    put(item("x", "x old", 1));
    put(item("y", "y old", 1));
    cloud->setStored(envelopeOf({item("x", "x remote", 5), item("y", "y remote", 5)}));
    // When the pass writes its first pull, the user saves an edit of y (newer than the remote y).
    QObject guard;
    bool edited = false;
    // The edit is saved from inside the pass's first write, with y at 9, newer than the remote 5.
    connect(active->db.get(), &DatabaseService::changes, &guard, [&] {
        if (edited)
            return;
        edited = true;
        (void)active->db->insertVaultItem(item("y", "y edited", 9));
    });
    const auto pulled = run(active->sync->autoSync(*cloud));
    // Only x counts as pulled. The remote y at 5 loses to the edit at 9, which the pass keeps and
    // uploads.
    QCOMPARE(pulled, std::optional<int>(1));
    QCOMPARE(localState(), QStringLiteral("x@5:x remote y@9:y edited"));
    QCOMPARE(envelopeState(*cloud->stored()), QStringLiteral("x@5:x remote y@9:y edited"));
}

void SyncServiceTest::recoveryRestoreReadsPayloadBeforeAdopting()
{
    // Beta's backup with its recovery data intact but its payload damaged.
    activate(beta);
    put(item("b", "beta", 1));
    run(active->sync->backup(*cloud));
    QString damaged = *cloud->stored();
    // Lands 12 characters into the data value (the marker itself is 8 long) and swaps that
    // character between A and B, leaving the recovery fields intact.
    const qsizetype at = damaged.indexOf(QStringLiteral("\"data\":\"")) + 20;
    damaged[at] = damaged[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    cloud->setStored(damaged);

    // Alpha stays locked. The recovery road must not need an unlocked vault.
    activate(alpha, false);
    const auto before = alpha.keychain.entries();
    // The damaged payload is checked before adoption, so alpha's keychain is untouched and the
    // vault stays locked with alpha's password still valid.
    QVERIFY_THROWS_EXCEPTION(std::exception, run(active->sync->restoreWithRecoveryKey(
                                                 *cloud, QStringLiteral("new pass"), beta.recoveryKey)));
    QCOMPARE(alpha.keychain.entries(), before);
    QVERIFY(!CryptoService::isUnlocked());
    QVERIFY(run(CryptoService::unlockWithPassword(alpha.password)));

    // An empty payload is refused before adoption as well.
    CryptoService::lock();
    // mid(13) drops the 13-character version 2 prefix so the rest parses as JSON.
    json object = json::parse(damaged.mid(13).toStdString());
    object["data"] = "";
    cloud->setStored(QStringLiteral("DRENNVALE_V2:") + QString::fromStdString(object.dump()));
    try {
        run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("new pass"), beta.recoveryKey));
        QFAIL("empty payload accepted");
    } catch (const SyncFormatError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid backup format"));
    }
    QCOMPARE(alpha.keychain.entries(), before);
}

void SyncServiceTest::restoreWipesCapturedPlaintext()
{
    put(item("a", "alpha", 5));
    cloud->setStored(envelopeOf({item("r", "remote", 1)}));
    // Restoring alpha's own envelope applies r. The capture holds the one local row a and has been
    // wiped.
    QCOMPARE(run(active->sync->restore(*cloud, alpha.password)), 1);
    QVERIFY(active->sync->lastCapture);
    QCOMPARE(active->sync->lastCapture->size(), 1);
    QVERIFY(active->sync->lastCapture->isWiped());

    // Also when the restore fails after the capture.
    cloud->setStored(QStringLiteral("DRENNVALE_V2:{\"version\":2}"));
    // A version 2 text without data fails after the capture was taken. The capture is still
    // non-empty and wiped.
    QVERIFY_THROWS_EXCEPTION(SyncFormatError, run(active->sync->restore(*cloud, alpha.password)));
    QVERIFY(active->sync->lastCapture->size() > 0);
    QVERIFY(active->sync->lastCapture->isWiped());
}

// A restore that adopts another vault's keys and is cut off before its rewrite of the local
// rows (the vault locks, or the program stops) must not leave those rows under a key that is
// wrapped nowhere: the next unlock with the adopted secret finishes the rewrite.
void SyncServiceTest::adoptionAndRewriteAreOneUnit_data()
{
    QTest::addColumn<bool>("recoveryRoad");
    QTest::addColumn<bool>("restart");
    QTest::newRow("master password, lock") << false << false;
    QTest::newRow("master password, restart") << false << true;
    QTest::newRow("recovery key, lock") << true << false;
    QTest::newRow("recovery key, restart") << true << true;
}

void SyncServiceTest::adoptionAndRewriteAreOneUnit()
{
    QFETCH(bool, recoveryRoad);
    QFETCH(bool, restart);
    activate(beta);
    put(item("b", "beta", 7));
    run(active->sync->backup(*cloud));
    activate(alpha);
    put(item("a", "alpha only", 5));
    put(item("t", "alpha tombstone", 6, true));

    // The adoption ends by wrapping the open database's key under the adopted data key; the
    // vault locks right there, before the restore rewrites a single row.
    alpha.keychain.setAfterWrite([](const QString &key) {
        if (key == QStringLiteral("db_key_wrapped"))
            CryptoService::lock();
    });
    try {
        if (recoveryRoad)
            run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("new pass"), beta.recoveryKey));
        else
            run(active->sync->restore(*cloud, beta.password));
        QFAIL("the restore went on after the lock");
    } catch (const SyncStateError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Vault is locked"));
    }
    // The empty callback removes the hook.
    alpha.keychain.setAfterWrite({});
    QVERIFY(!CryptoService::isUnlocked());
    // This entry marks the rewrite as unfinished, and the next unlock uses it to complete the
    // rewrite.
    QVERIFY(alpha.keychain.entries().contains(QStringLiteral("rewrite_previous_dek")));
    // A restart is a fresh store and service over the same keychain, with nothing unlocked.
    if (restart)
        activate(alpha, false);

    // Alpha's own password is gone; the adopted secret opens the vault and every local row.
    QVERIFY(!run(CryptoService::unlockWithPassword(alpha.password)));
    // The adopted secret is beta's password on the master road, "new pass" on the recovery road.
    QVERIFY(run(CryptoService::unlockWithPassword(recoveryRoad ? QStringLiteral("new pass") : beta.password)));
    QCOMPARE(localState(), QStringLiteral("a@5:alpha only t@6x:alpha tombstone"));
    QCOMPARE(run(active->db->getAllVaultItemIds()).size(), 2);
    // The rewrite finished at unlock, so the marker is gone.
    QVERIFY(!alpha.keychain.entries().contains(QStringLiteral("rewrite_previous_dek")));

    // The restore run again completes the merge under the one key.
    if (recoveryRoad)
        run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("new pass"), beta.recoveryKey));
    else
        run(active->sync->restore(*cloud, beta.password));
    // Running the restore again now merges beta's b, with every row under the one adopted key.
    QCOMPARE(localState(), QStringLiteral("a@5:alpha only b@7:beta t@6x:alpha tombstone"));
    CryptoService::lock();
    // A restart plus unlock checks that the merged rows persist under the adopted secret.
    activate(alpha, false);
    QVERIFY(run(CryptoService::unlockWithPassword(recoveryRoad ? QStringLiteral("new pass") : beta.password)));
    QCOMPARE(localState(), QStringLiteral("a@5:alpha only b@7:beta t@6x:alpha tombstone"));
}

// A backup without recovery data is read with this installation's key found by the recovery
// key; when it cannot be read, the master password stays as it was and nothing is unlocked.
void SyncServiceTest::legacyRecoveryRestoreChecksThePayloadFirst()
{
    activate(beta);
    const QString betaEnvelope = envelopeOf({item("b", "b", 1)});
    activate(alpha);
    put(item("a", "alpha", 5));
    // A version 1 form of beta's payload carries no recovery data, so the road can only use
    // alpha's own key found by alpha's recovery key.
    cloud->setStored(QStringLiteral("DATA:") + *SyncEnvelope::extractEncryptedData(betaEnvelope));
    CryptoService::lock();
    const auto before = alpha.keychain.entries();
    QVERIFY_THROWS_EXCEPTION(std::exception, run(active->sync->restoreWithRecoveryKey(
                                                 *cloud, QStringLiteral("new pass"), alpha.recoveryKey)));
    QVERIFY(!CryptoService::isUnlocked());
    QCOMPARE(alpha.keychain.entries(), before);
    // "new pass" was never applied, since the payload failed before the reset.
    QVERIFY(!run(CryptoService::unlockWithPassword(QStringLiteral("new pass"))));
    QVERIFY(run(CryptoService::unlockWithPassword(alpha.password)));

    // The same road with a payload of this vault resets the password and applies it.
    const QString own = envelopeOf({item("r", "remote", 9)});
    // Same road with a version 1 payload sealed under alpha's key.
    cloud->setStored(QStringLiteral("DATA:") + *SyncEnvelope::extractEncryptedData(own));
    CryptoService::lock();
    // Applies r, resets the master password to "new pass" and leaves the vault unlocked.
    QCOMPARE(run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("new pass"), alpha.recoveryKey)), 1);
    QCOMPARE(localState(), QStringLiteral("a@5:alpha r@9:remote"));
    CryptoService::lock();
    QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("new pass"))));
}

void SyncServiceTest::restoreErrors_data()
{
    // Values in angle brackets are resolved in restoreErrors. Any other text is stored as it
    // stands.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("recoveryRoad");
    // locked means the vault is locked before the restore starts. Rows on the recovery road set
    // it.
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing stored") << "<none>" << false << false << "No backup found";
    QTest::newRow("empty text") << "" << false << false << "No backup found";
    QTest::newRow("nothing stored, recovery") << "<none>" << true << true << "No backup found on cloud";
    QTest::newRow("wrong master password") << "<beta>" << false << false << "Invalid master password for this backup.";
    // Beta's envelope paired with alpha's recovery key.
    QTest::newRow("wrong recovery key") << "<beta-wrong-key>" << true << true
                                        << "Invalid recovery key or corrupted backup metadata";
    QTest::newRow("version 2 without data")
        << "DRENNVALE_V2:{\"version\":2}" << false << false << "Invalid backup format";
    // Legacy salted form that the wrong password cannot open while locked.
    QTest::newRow("legacy while locked, wrong password")
        << "<legacy-wrong>" << false << true << "Invalid password for decrypting backup";
    QTest::newRow("another vault's version 1 payload") << "<beta-v1>" << false << false
                                                       << "Cannot decrypt backup. If this backup is from a previous "
                                                          "installation, please use Restore with Recovery Key.";
    QTest::newRow("legacy, recovery key of another vault")
        << "<beta-v1>" << true << true << "Could not recover with recovery key for legacy backup format";
}

void SyncServiceTest::restoreErrors()
{
    QFETCH(QString, stored);
    QFETCH(bool, recoveryRoad);
    QFETCH(bool, locked);
    QFETCH(QString, message);
    QString betaEnvelope;
    // Every beta row needs beta's envelope sealed under beta's key before alpha is reactivated.
    if (stored.startsWith(QLatin1String("<beta"))) {
        activate(beta);
        betaEnvelope = envelopeOf({item("b", "b", 1)});
        activate(alpha);
    }
    if (stored == QLatin1String("<none>"))
        cloud->setStored(std::nullopt);
    else if (stored == QLatin1String("<beta>") || stored == QLatin1String("<beta-wrong-key>"))
        cloud->setStored(betaEnvelope);
    else if (stored == QLatin1String("<beta-v1>"))
        cloud->setStored(QStringLiteral("DATA:") + *SyncEnvelope::extractEncryptedData(betaEnvelope));
    else if (stored == QLatin1String("<legacy-wrong>"))
        cloud->setStored(QStringLiteral("SALT:c2FsdA==:DATA:QUJD"));
    else
        cloud->setStored(stored);
    // Makes the store create its database key entry now, so the snapshot below already contains
    // it.
    run(active->db->getAllVaultItemIds()); // the database key entry exists before the restore
    if (locked)
        CryptoService::lock();
    const auto before = alpha.keychain.entries();
    try {
        if (recoveryRoad)
            run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("new pass"),
                                                     stored == QLatin1String("<beta-wrong-key>") ? alpha.recoveryKey
                                                                                                 : beta.recoveryKey));
        else
            run(active->sync->restore(*cloud, QStringLiteral("not the password")));
        QFAIL("no error");
    } catch (const std::exception &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
    // Every failure leaves alpha's keychain exactly as it was.
    QCOMPARE(alpha.keychain.entries(), before);
}

void SyncServiceTest::restoreSameVaultPrefersBackupOnTies()
{
    put(item("a", "local newer", 20));
    put(item("b", "local tie", 10));
    put(item("c", "local older", 5));
    put(item("d", "deleted by backup", 5));
    // a: local 20 beats 10. b: tie at 10, backup wins. c: backup 6 beats 5. d: backup tombstone 7
    // beats 5. z is a tombstone for a row not present.
    cloud->setStored(envelopeOf({item("a", "backup older", 10), item("b", "backup tie", 10),
                                 item("c", "backup newer", 6), item("d", "d", 7, true), item("z", "z", 9, true)}));
    const auto recoveryBefore = alpha.keychain.entries().value(QStringLiteral("wrapped_dek_recovery"));
    // Live rows replaced: b and c. The d tombstone is written but not counted, and z is not
    // written.
    QCOMPARE(run(active->sync->restore(*cloud, alpha.password)), 2); // b and c; tombstones are not counted
    QCOMPARE(localState(), QStringLiteral("a@20:local newer b@10:backup tie c@6:backup newer d@7x:d"));
    // Restoring this vault's own backup leaves its recovery wrapping as it was.
    QCOMPARE(alpha.keychain.entries().value(QStringLiteral("wrapped_dek_recovery")), recoveryBefore);
}

// The restore is a way back for a vault whose file was removed: the backup, once read, goes
// into a new file, where every other access is refused.
void SyncServiceTest::restoreIntoAVaultWhoseFileIsGone()
{
    put(item("a", "backed up", 10));
    QCOMPARE(run(active->sync->backup(*cloud)), 1);
    // Removing the whole folder makes every later read of the store fail.
    QVERIFY(QDir(alpha.folder.path()).removeRecursively());
    QVERIFY_THROWS_EXCEPTION(DatabaseMissingError, run(active->db->getAllVaultItems()));
    // A wrong password makes nothing.
    QVERIFY_THROWS_EXCEPTION(std::exception, run(active->sync->restore(*cloud, QStringLiteral("wrong"))));
    QVERIFY(!QFileInfo::exists(active->db->databasePath()));
    // The right password recreates the file and writes the backed-up row into it.
    QCOMPARE(run(active->sync->restore(*cloud, alpha.password)), 1);
    QCOMPARE(localState(), QStringLiteral("a@10:backed up"));
    QVERIFY(QFileInfo::exists(active->db->databasePath()));
}

void SyncServiceTest::twoInstallationsRoundTrip()
{
    // Alpha backs up; beta restores with alpha's master password and keeps its own password.
    put(item("a1", "alpha one", 10));
    put(item("shared", "alpha shared", 30));
    // Two live items are uploaded: a1 and shared at 30.
    QCOMPARE(run(active->sync->backup(*cloud)), 2);

    activate(beta);
    put(item("b1", "beta one", 20));
    put(item("shared", "beta shared", 25));
    const QString unreadableRow = QStringLiteral("ghost");
    run(active->db->insertVaultItem([&] {
        VaultItem ghost = item(unreadableRow, "ghost", 1);
        // A row whose payload is arbitrary bytes in base64, which no key can open.
        ghost.encryptedPayload = StrictText::toBase64(QByteArray(60, 'g'));
        return ghost;
    }()));
    // Applies a1 and shared (30 beats 25). Beta's own rows now need rewriting under alpha's data
    // key.
    QCOMPARE(run(active->sync->restore(*cloud, alpha.password)), 2);
    // Rewraps the adopted key under beta's own password, so alpha's password stops opening beta
    // while beta's keeps working.
    run(active->sync->reEncryptWithPassword(beta.password));
    // Every row now reads under alpha's data key; the unreadable row is gone.
    QCOMPARE(localState(), QStringLiteral("a1@10:alpha one b1@20:beta one shared@30:alpha shared"));
    // The unreadable row is removed, not carried over.
    QVERIFY(!run(active->db->getAllVaultItemIds()).contains(unreadableRow));
    CryptoService::lock();
    QVERIFY(!run(CryptoService::unlockWithPassword(alpha.password)));
    QVERIFY(run(CryptoService::unlockWithPassword(beta.password)));
    QCOMPARE(localState(), QStringLiteral("a1@10:alpha one b1@20:beta one shared@30:alpha shared"));

    // Both now sync through the same store.
    put(item("b2", "beta two", 40));
    // Beta pulls nothing new and uploads b1 and b2.
    QCOMPARE(run(active->sync->autoSync(*cloud)), std::optional<int>(0));
    activate(alpha);
    // Alpha pulls b1 and b2.
    QCOMPARE(run(active->sync->autoSync(*cloud)), std::optional<int>(2));
    QCOMPARE(localState(), QStringLiteral("a1@10:alpha one b1@20:beta one b2@40:beta two shared@30:alpha shared"));

    // A third road: beta forgot its password and restores with alpha's recovery key.
    const QMap<QString, QString> betaRestored = beta.keychain.entries();
    activate(beta, false);
    QCOMPARE(run(active->sync->restoreWithRecoveryKey(*cloud, QStringLiteral("fresh password"),
                                                      alpha.recoveryKey.toLower().remove(QLatin1Char('-')))),
             4); // the backup wins every tie
    QVERIFY(CryptoService::isUnlocked());
    QCOMPARE(localState(), QStringLiteral("a1@10:alpha one b1@20:beta one b2@40:beta two shared@30:alpha shared"));
    CryptoService::lock();
    QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("fresh password"))));
    // The recovery road replaced beta's keychain entries with new ones for "fresh password".
    QVERIFY(betaRestored != beta.keychain.entries());
}

// Runs the tests with a QCoreApplication, whose event loop drives the coroutines and waits.
QTEST_GUILESS_MAIN(SyncServiceTest)
#include "tst_sync_service.moc"
