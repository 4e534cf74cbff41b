/*
 * Tests the local bridge service over real loopback HTTP, with a real key setup, a SQLCipher
 * database and a sync service behind it. initTestCase builds a single shared fixture: a vault
 * unlocked with a master password, one encrypted item, and a bridge on a free port whose PIN goes
 * in every request header. Each test slot uses that fixture through the post, getVault and bodyOf
 * helpers, so state carries over between slots. envelopeOfAnotherVaultIsRefused swaps the
 * process-wide CryptoService to another keychain and then restores and unlocks the original.
 * lockedVaultRefusesVaultRoutes locks the vault for good, so it must run last.
 */
#include "core/RefreshCounter.h"
#include "models/PasskeyAssertionResult.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/bridge/VaultBridgeAccess.h"
#include "services/items/PasskeyService.h"
#include "services/sync/SyncService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LoopbackHttpClient.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using TaskRunner::run;

// The bridge over the real vault: key hierarchy, SQLCipher store and sync service, reached by
// an extension over a socket on 127.0.0.1.
class VaultBridgeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readAndMergeOwnEnvelope();
    void envelopeOfAnotherVaultIsRefused();
    void mergeThatAppliesItemsRefreshesTheList();
    void passkeyAssertion_data();
    void passkeyAssertion();
    void vaultReadsMakeNoKeychainReads();
    // Declared last because QtTest runs slots in declaration order, and this slot leaves
    // CryptoService locked.
    void lockedVaultRefusesVaultRoutes();

private:
    LoopbackHttpReply post(const QByteArray &path, const json &body);
    LoopbackHttpReply getVault();
    static json bodyOf(const LoopbackHttpReply &reply);

    // Shared by CryptoService::install and the bridge; other tests compare its entries and its
    // read count.
    InMemorySecureStore m_keychain;
    InMemoryPreferences m_preferences;
    FakeClock m_clock;
    // Holds the database files for the whole run; the folder is removed when the test object is
    // destroyed.
    QTemporaryDir m_folder;
    std::unique_ptr<SqlCipherDatabaseService> m_db;
    std::unique_ptr<SyncService> m_sync;
    // Counts list refreshes caused by merges; tests compare its state before and after a POST.
    RefreshCounter m_refresh;
    std::unique_ptr<VaultBridgeAccess> m_access;
    std::unique_ptr<LocalBridgeService> m_bridge;
    // Copied from the bridge once it is initialized, and sent as the X-Drennvale-Bridge-Pin header
    // on every request.
    QString m_pin;
};

void VaultBridgeTest::initTestCase()
{
    // CryptoService is reached through static calls, so it is locked first to start from a known
    // state before the test keychain is installed.
    CryptoService::lock();
    CryptoService::install(m_keychain, m_preferences);
    // envelopeOfAnotherVaultIsRefused later unlocks with this exact password to get the main vault
    // back.
    run(CryptoService::setupMasterPassword(QStringLiteral("correct horse battery staple")));
    run(CryptoService::completeSetup());
    m_db = std::make_unique<SqlCipherDatabaseService>(m_folder.path(), m_clock, 30);
    m_sync = std::make_unique<SyncService>(*m_db);
    // Items hold ciphertext, so the JSON is encrypted with the active key before it is inserted.
    const QString payload =
        run(CryptoService::encrypt(QStringLiteral(R"({"title":"Bank","category_type":"credential"})")));
    // This seeded item means GET /vault returns a non-empty envelope.
    run(m_db->insertVaultItem(VaultItem{QStringLiteral("4f1c2e0a-1111-4222-8333-444455556666"), QStringLiteral("Bank"),
                                        QStringLiteral("credential"), payload, 0, 1000, 2000, false}));
    m_access = std::make_unique<VaultBridgeAccess>(*m_sync, m_refresh);
    LocalBridgeService::Options options;
    // Port 0 lets the system pick a free port, and port() is read back for every request.
    options.port = 0;
    m_bridge = std::make_unique<LocalBridgeService>(m_keychain, m_preferences, m_clock, *m_access, options);
    // The bridge starts asynchronously; the test waits up to 5000 ms, and pin() is only read after
    // that.
    QVERIFY(QTest::qWaitFor([&] { return m_bridge->isInitialized(); }, 5000));
    m_pin = m_bridge->pin();
}

void VaultBridgeTest::cleanupTestCase()
{
    // The bridge server is stopped before the vault is locked.
    m_bridge.reset();
    CryptoService::lock();
}

LoopbackHttpReply VaultBridgeTest::post(const QByteArray &path, const json &body)
{
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    return LoopbackHttpClient::sendRaw(
        m_bridge->port(), LoopbackHttpClient::buildRequest("POST", path, m_bridge->port(),
                                                           {{"X-Drennvale-Bridge-Pin", m_pin.toUtf8()}}, &bytes));
}

LoopbackHttpReply VaultBridgeTest::getVault()
{
    return LoopbackHttpClient::sendRaw(m_bridge->port(),
                                       LoopbackHttpClient::buildRequest("GET", "/vault", m_bridge->port(),
                                                                        {{"X-Drennvale-Bridge-Pin", m_pin.toUtf8()}}));
}

// With a null callback and allow_exceptions set to false, a malformed body gives a discarded value
// instead of throwing.
json VaultBridgeTest::bodyOf(const LoopbackHttpReply &reply)
{
    return json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
}

// Posting the bridge's own envelope back must apply 0 items and leave the refresh counter
// untouched.
void VaultBridgeTest::readAndMergeOwnEnvelope()
{
    const LoopbackHttpReply read = getVault();
    QCOMPARE(read.status, 200);
    const std::string envelope = bodyOf(read)["vaultData"].get<std::string>();
    QVERIFY(!envelope.empty());

    const int refreshBefore = m_refresh.state();
    const LoopbackHttpReply merged = post("/vault", json{{"fileContent", envelope}});
    QCOMPARE(merged.status, 200);
    QCOMPARE(bodyOf(merged)["appliedLocally"].get<int>(), 0);
    QCOMPARE(m_refresh.state(), refreshBefore);
}

void VaultBridgeTest::envelopeOfAnotherVaultIsRefused()
{
    // An envelope made under another data key, written by the same code.
    QTemporaryDir otherFolder;
    InMemorySecureStore otherKeychain;
    InMemoryPreferences otherPreferences;
    // A snapshot that shows, after the swap back, that setting up the other vault wrote nothing
    // into the main keychain.
    const auto savedEntries = m_keychain.entries();
    CryptoService::lock();
    CryptoService::install(otherKeychain, otherPreferences);
    run(CryptoService::setupMasterPassword(QStringLiteral("another vault entirely")));
    run(CryptoService::completeSetup());
    std::string foreign;
    {
        // Clears the held database key before otherDb is created, so the other database is not
        // tied to the main vault's key.
        CryptoService::forgetOpenDbKey();
        SqlCipherDatabaseService otherDb(otherFolder.path(), m_clock, 30);
        SyncService otherSync(otherDb);
        foreign = run(otherSync.exportCurrentVaultEnvelope()).toStdString();
        // Locking closes otherDb asynchronously; the wait makes sure it is closed before it goes
        // out of scope.
        CryptoService::lock();
        QVERIFY(QTest::qWaitFor([&] { return !otherDb.isOpen(); }, 5000));
    }
    // Puts the main keychain back and unlocks it, so the bridge checks the foreign envelope
    // against the original vault key.
    CryptoService::forgetOpenDbKey();
    CryptoService::install(m_keychain, m_preferences);
    QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("correct horse battery staple"))));
    QCOMPARE(m_keychain.entries(), savedEntries);

    // The bridge reports the key mismatch as a 400 with this exact JSON error body.
    const LoopbackHttpReply reply = post("/vault", json{{"fileContent", foreign}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(
        reply.body,
        QByteArray(
            R"({"success":false,"error":"Exception: Remote vault envelope is not encrypted with the active vault key."})"));
}

void VaultBridgeTest::mergeThatAppliesItemsRefreshesTheList()
{
    // The extension's copy carries an item this installation has not seen yet.
    const std::string ownEnvelope = bodyOf(getVault())["vaultData"].get<std::string>();
    // An envelope containing an extra item is made by inserting the item, exporting, and then
    // permanently deleting it locally.
    const QString payload =
        run(CryptoService::encrypt(QStringLiteral(R"({"title":"Mail","category_type":"credential"})")));
    run(m_db->insertVaultItem(VaultItem{QStringLiteral("9a8b7c6d-2222-4333-8444-555566667777"), QStringLiteral("Mail"),
                                        QStringLiteral("credential"), payload, 0, 3000, 4000, false}));
    const std::string withNewItem = bodyOf(getVault())["vaultData"].get<std::string>();
    run(m_db->permanentlyDeleteVaultItem(QStringLiteral("9a8b7c6d-2222-4333-8444-555566667777")));
    Q_UNUSED(ownEnvelope);

    const int refreshBefore = m_refresh.state();
    // Merging that envelope brings back exactly one item, so appliedLocally is 1 and the refresh
    // counter goes up by one.
    const LoopbackHttpReply reply = post("/vault", json{{"fileContent", withNewItem}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(bodyOf(reply)["appliedLocally"].get<int>(), 1);
    QCOMPARE(m_refresh.state(), refreshBefore + 1);
    const QStringList ids = run(m_db->getAllVaultItemIds());
    QVERIFY(ids.contains(QStringLiteral("9a8b7c6d-2222-4333-8444-555566667777")));
}

void VaultBridgeTest::passkeyAssertion_data()
{
    // An empty errorPrefix is fine for the 200 row because passkeyAssertion returns before
    // comparing errors only when the status is not 200.
    QTest::addColumn<QString>("origin");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("errorPrefix");
    QTest::newRow("own origin") << QStringLiteral("https://login.bank.example") << 200 << QByteArray();
    // Here bank.example only appears after a backslash and an @, outside the host, so the origin
    // must be refused like a foreign site.
    QTest::newRow("user part trick") << QStringLiteral("https://evil.example\\@bank.example") << 403
                                     << QByteArray("Bad state: ");
    QTest::newRow("other site") << QStringLiteral("https://evil.example") << 403 << QByteArray("Bad state: ");
}

void VaultBridgeTest::passkeyAssertion()
{
    QFETCH(QString, origin);
    QFETCH(int, status);
    QFETCH(QByteArray, errorPrefix);
    // A fresh passkey is created for relying party bank.example in each row, so the sign counts of
    // different rows do not affect one another.
    const PasskeyCredential credential =
        PasskeyService::createPasskey(QStringLiteral("bank.example"), QStringLiteral("Bank"), QStringLiteral("ada"));
    const LoopbackHttpReply reply =
        post("/passkey/assert",
             json{{"passkey", credential.toJson()}, {"challenge", "Y2hhbGxlbmdl"}, {"origin", origin.toStdString()}});
    QCOMPARE(reply.status, status);
    const json body = bodyOf(reply);
    if (status != 200) {
        QVERIFY2(QByteArray::fromStdString(body["error"].get<std::string>()).startsWith(errorPrefix),
                 reply.body.constData());
        return;
    }
    QVERIFY(body["assertion"].is_object());
    const PasskeyCredential updated = PasskeyCredential::fromJson(body["updatedPasskey"]);
    // A successful assertion returns the passkey with its sign count raised by exactly one.
    QCOMPARE(updated.signCount, credential.signCount + 1);
}

void VaultBridgeTest::vaultReadsMakeNoKeychainReads()
{
    // The first read happens before counting starts, so keychain reads made on first access are
    // not counted.
    QCOMPARE(getVault().status, 200);
    const int reads = m_keychain.readCount();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(getVault().status, 200);
    // Five more vault reads must not read the keychain at all.
    QCOMPARE(m_keychain.readCount(), reads);
}

void VaultBridgeTest::lockedVaultRefusesVaultRoutes()
{
    CryptoService::lock();
    const LoopbackHttpReply status = LoopbackHttpClient::sendRaw(
        m_bridge->port(), LoopbackHttpClient::buildRequest("GET", "/status", m_bridge->port(),
                                                           {{"X-Drennvale-Bridge-Pin", m_pin.toUtf8()}}));
    // /status still answers while the vault is locked and reports unlocked false, whereas /vault
    // answers 423.
    QCOMPARE(status.body, QByteArray(R"({"success":true,"unlocked":false,"platform":"macos"})"));
    QCOMPARE(getVault().status, 423);
}

QTEST_GUILESS_MAIN(VaultBridgeTest)
#include "tst_vault_bridge.moc"
