/*
 * Drives LocalBridgeService end to end over loopback TCP, with fakes for the keychain,
 * preferences, clock and vault. init builds fresh fakes before each test, and startBridge
 * constructs the service on them and waits until it has initialized. cleanup destroys the service
 * first, because the service is handed references to the fakes that the next init replaces.
 * Requests go out as raw bytes through LoopbackHttpClient, or through TricklingClient for slow or
 * silent peers. The cases check the gate on host, origin and PIN, lock-out counting against the
 * fake clock, routes and their bodies, size and time limits, crowding, and the listening switch
 * and its logging.
 */
#include "core/DebugLog.h"
#include "services/bridge/LocalBridgeService.h"
#include "support/DeepJson.h"
#include "support/FakeClock.h"
#include "support/HeldSecureStore.h"
#include "support/InMemoryPreferences.h"
#include "support/LoopbackHttpClient.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// The vault as the routes see it, with switches for every outcome.
class FakeBridgeVault final : public BridgeVaultAccess {
public:
    // Reported by isUnlocked; rows set it false to get the 423 answers.
    bool unlocked = true;
    // Returned by exportEnvelope and shown in replies as vaultData.
    QString envelope = QStringLiteral("ENVELOPE-TEXT");
    // Count returned with each merge; it becomes appliedLocally, and a nonzero value is what leads
    // to a refresh bump.
    int appliedOnMerge = 0;
    // When not empty, mergeEnvelope throws it as a BridgeRouteError instead of recording the text.
    QString mergeError;
    // Stays empty unless a merge ran, so tests check isEmpty to prove a refused request never
    // reached the vault.
    QString lastMerged;
    // Null until signAssertion runs; badBodies checks isNull to show a refused request never got
    // this far.
    QString lastChallenge;
    QString lastOrigin;
    // Counts calls to bumpVaultRefresh.
    int refreshBumps = 0;

    bool isUnlocked() const override { return unlocked; }
    QCoro::Task<QString> exportEnvelope() override { co_return envelope; }
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString text) override
    {
        // The throw happens inside the coroutine, so it reaches the route when the task is
        // awaited, and lastMerged keeps its old value.
        if (!mergeError.isEmpty())
            throw BridgeRouteError(mergeError.toStdString());
        lastMerged = text;
        co_return BridgeMergeResult{QStringLiteral("MERGED"), appliedOnMerge};
    }
    QCoro::Task<BridgeAssertionResult> signAssertion(json passkey, QString challenge, QString origin) override
    {
        lastChallenge = challenge;
        lastOrigin = origin;
        // Only this origin signs; any other throws a message that the tests expect back as the
        // reply's error, with status 403.
        if (origin != QLatin1String("https://bank.example"))
            throw BridgeRouteError("Exception: Origin does not match the passkey");
        // The passkey comes back unchanged as the updated passkey, so a reply's updatedPasskey
        // shows exactly what the route handed to the signer.
        co_return BridgeAssertionResult{json{{"signature", "sig"}}, passkey};
    }
    void bumpVaultRefresh() override { ++refreshBumps; }
};

// An origin the gate accepts, and which it echoes in Access-Control-Allow-Origin.
const QByteArray kExtensionOrigin = "chrome-extension://abcdefghijklmnop";

// A client that sends the first `prompt` bytes of its request at once and the rest one byte per
// tick, and keeps what comes back.
class TricklingClient : public QObject {
public:
    // The signals are connected before connectToHost, so the connected handler cannot be missed.
    TricklingClient(quint16 port, QByteArray request, qsizetype prompt, int tickMs) : m_request(std::move(request))
    {
        // With prompt 0 nothing is written at connect time and every byte goes out on the timer.
        connect(&m_socket, &QTcpSocket::connected, this,
                [this, prompt] { m_sent += m_socket.write(m_request.left(prompt)); });
        // Keeps every reply byte, so status() and the body checks see the whole answer.
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { received += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
        // The timer runs from construction, before the socket connects; the state check keeps
        // ticks from writing before the connection is up or after it closes.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_sent < m_request.size() && m_socket.state() == QAbstractSocket::ConnectedState)
                m_sent += m_socket.write(m_request.mid(m_sent, 1));
        });
        m_timer.start(tickMs);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // trickleIsCutOff needs this false: the bridge must answer and close before the whole request
    // has gone out.
    bool sentAll() const { return m_sent >= m_request.size(); }
    // A client still connecting is not settled; one that has connected, or been closed by the
    // bridge, is.
    bool settled() const { return closed || m_socket.state() == QAbstractSocket::ConnectedState; }
    // Reads the three digits after "HTTP/1.1 ", so "HTTP/1.1 408 ..." gives 408; no reply, or any
    // other start, gives 0.
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }

    QByteArray received;
    bool closed = false;

private:
    QTcpSocket m_socket;
    QTimer m_timer;
    QByteArray m_request;
    qsizetype m_sent = 0;
};

} // namespace

class LocalBridgeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gate_data();
    void gate();
    void preflightCarriesCorsHeadersAndNeedsNoPin();
    void forbiddenOriginHasNoCorsHeaders();
    void missingPinIsRefusedButNotCounted();
    void lockoutAfterFifthWrongPin();
    void eachWrongPinAfterTheFifthLocksAgain();
    void lockoutIgnoresTheWallClock_data();
    void lockoutIgnoresTheWallClock();
    void tenthWrongPinReplacesPinBeforeKeychainWrite();
    void storedPinLength_data();
    void storedPinLength();
    void routes_data();
    void routes();
    void declaredBodyOverLimitIsRefusedBeforeReading_data();
    void declaredBodyOverLimitIsRefusedBeforeReading();
    void streamedBodyOverLimitIsRefused();
    void bodyOfExactlyTheLimitIsAccepted();
    void badBodies_data();
    void badBodies();
    void mergeBumpsRefreshOnlyWhenItApplied_data();
    void mergeBumpsRefreshOnlyWhenItApplied();
    void mergeOfAnotherVaultReportsTheSyncError();
    void passkeyChallengeNumberUsesItsText();
    void passkeyIsReadAsAFlatRecordOfItsKeys();
    void idleConnectionIsClosed();
    void headerIsJudgedBeforeTheBody_data();
    void headerIsJudgedBeforeTheBody();
    void framingFloodIsRefusedWhileItArrives_data();
    void framingFloodIsRefusedWhileItArrives();
    void trickleIsCutOff_data();
    void trickleIsCutOff();
    void crowdDoesNotShutOutTheExtension_data();
    void crowdDoesNotShutOutTheExtension();
    void switchingOffStopsTheServer();
    void takenPortLeavesBridgeOnWithoutServer();
    void takenPortIsReportedAndRetriedWhenSwitchedOnAgain();
    void pinIsNeverLogged();

private:
    void startBridge(BridgeConnection::Limits limits = {});
    LoopbackHttpReply get(const QByteArray &path, const Headers &headers);
    LoopbackHttpReply withPin(const QByteArray &method, const QByteArray &path, const QByteArray &pin,
                              const QByteArray *body = nullptr);
    static json bodyOf(const LoopbackHttpReply &reply);

    std::unique_ptr<HeldSecureStore> m_keychain;
    std::unique_ptr<InMemoryPreferences> m_preferences;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeBridgeVault> m_vault;
    std::unique_ptr<LocalBridgeService> m_bridge;
    // Consumed by the PIN generator installed in startBridge; init resets it so every test sees
    // the same first PIN.
    int m_nextIndex = 0;
};

void LocalBridgeTest::init()
{
    m_keychain = std::make_unique<HeldSecureStore>();
    m_preferences = std::make_unique<InMemoryPreferences>();
    m_clock = std::make_unique<FakeClock>();
    m_vault = std::make_unique<FakeBridgeVault>();
    m_nextIndex = 0;
}

void LocalBridgeTest::cleanup()
{
    m_bridge.reset();
}

void LocalBridgeTest::startBridge(BridgeConnection::Limits limits)
{
    LocalBridgeService::Options options;
    // Port 0 lets the system choose a free port, read back afterwards through port().
    options.port = 0;
    options.limits = limits;
    // PINs follow a known sequence: "ABCDEF", then "GHJKLM", ...
    options.randomIndex = [this](uint32_t bound) { return uint32_t(m_nextIndex++) % bound; };
    m_bridge = std::make_unique<LocalBridgeService>(*m_keychain, *m_preferences, *m_clock, *m_vault, options);
    // Construction finishes later, on the event loop; qWaitFor spins it for up to five seconds
    // until isInitialized turns true.
    QVERIFY(QTest::qWaitFor([&] { return m_bridge->isInitialized(); }, 5000));
}

LoopbackHttpReply LocalBridgeTest::get(const QByteArray &path, const Headers &headers)
{
    return LoopbackHttpClient::sendRaw(m_bridge->port(),
                                       LoopbackHttpClient::buildRequest("GET", path, m_bridge->port(), headers));
}

LoopbackHttpReply LocalBridgeTest::withPin(const QByteArray &method, const QByteArray &path, const QByteArray &pin,
                                           const QByteArray *body)
{
    Headers headers{{"Origin", kExtensionOrigin}};
    // A null pin leaves the header out entirely, while an empty but non-null one sends the header
    // with no value; missingPinIsRefusedButNotCounted uses both.
    if (!pin.isNull())
        headers.append(qMakePair(QByteArray("X-Drennvale-Bridge-Pin"), pin));
    // Content-Type goes only with a body.
    if (body)
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // As long as the bridge itself gives a request: a 10 MB body under the sanitizers on a busy
    // machine takes longer than the client's usual ten seconds.
    return LoopbackHttpClient::sendRaw(m_bridge->port(),
                                       LoopbackHttpClient::buildRequest(method, path, m_bridge->port(), headers, body),
                                       BridgeConnection::Limits{}.requestMs + 5000);
}

json LocalBridgeTest::bodyOf(const LoopbackHttpReply &reply)
{
    // With exceptions off, a body that is not JSON parses to a discarded value instead of
    // throwing.
    return json::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
}

void LocalBridgeTest::gate_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("command line client, right PIN")
        << QByteArray() << QByteArray() << QByteArray("ABCDEF") << 200 << QByteArray();
    // Accepted: the PIN is matched after surrounding blanks are trimmed and regardless of letter
    // case.
    QTest::newRow("lower case PIN with blanks")
        << QByteArray() << kExtensionOrigin << QByteArray("  abcdef ") << 200 << QByteArray();
    QTest::newRow("firefox extension") << QByteArray() << QByteArray("moz-extension://x") << QByteArray("ABCDEF") << 200
                                       << QByteArray();
    // The right PIN does not help a web page origin: the origin is refused with 403 first.
    QTest::newRow("web page, right PIN") << QByteArray() << QByteArray("https://bank.example") << QByteArray("ABCDEF")
                                         << 403 << QByteArray("FORBIDDEN_ORIGIN");
    QTest::newRow("wrong PIN") << QByteArray() << kExtensionOrigin << QByteArray("ZZZZZZ") << 401
                               << QByteArray("INVALID_PIN");
    QTest::newRow("localhost host") << QByteArray("localhost") << QByteArray() << QByteArray("ABCDEF") << 200
                                    << QByteArray();
    QTest::newRow("rebound host name") << QByteArray("evil.example") << QByteArray() << QByteArray("ABCDEF") << 403
                                       << QByteArray("FORBIDDEN_HOST");
    QTest::newRow("host without port") << QByteArray("127.0.0.1!") << QByteArray() << QByteArray("ABCDEF") << 403
                                       << QByteArray("FORBIDDEN_HOST");
}

void LocalBridgeTest::gate()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, pin);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    startBridge();
    QCOMPARE(m_bridge->pin(), QStringLiteral("ABCDEF"));

    QByteArray request = "GET /status HTTP/1.1\r\n";
    const QByteArray port = QByteArray::number(m_bridge->port());
    if (host.isEmpty())
        request += "Host: 127.0.0.1:" + port + "\r\n";
    else if (host.endsWith('!'))
        request += "Host: " + host.chopped(1) + "\r\n";
    else
        request += "Host: " + host + ":" + port + "\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    request += "X-Drennvale-Bridge-Pin: " + pin + "\r\n\r\n";

    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(m_bridge->port(), request);
    QVERIFY(reply.received);
    QCOMPARE(reply.status, status);
    // Every answer, whatever its status, asks for the connection to be closed.
    QCOMPARE(reply.header("connection"), QByteArray("close"));
    const json body = bodyOf(reply);
    if (status == 200) {
        // Byte for byte, so key order and spacing of the status body are fixed too.
        QCOMPARE(reply.body, QByteArray(R"({"success":true,"unlocked":true,"platform":"macos"})"));
    } else {
        QCOMPARE(QByteArray::fromStdString(body.value("error", "")), error);
    }
    // The 401 body is checked exactly, message text included.
    if (status == 401)
        QCOMPARE(
            reply.body,
            QByteArray(
                R"({"success":false,"error":"INVALID_PIN","message":"Masaüstü Tarayıcı Köprüsü PIN kodu hatalı."})"));
}

void LocalBridgeTest::preflightCarriesCorsHeadersAndNeedsNoPin()
{
    startBridge();
    // A preflight carries an origin but no PIN.
    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(
        m_bridge->port(),
        LoopbackHttpClient::buildRequest("OPTIONS", "/vault", m_bridge->port(), {{"Origin", kExtensionOrigin}}));
    QCOMPARE(reply.status, 204);
    QVERIFY(reply.body.isEmpty());
    QCOMPARE(reply.header("access-control-allow-origin"), kExtensionOrigin);
    QCOMPARE(reply.header("vary"), QByteArray("Origin"));
    QCOMPARE(reply.header("access-control-allow-methods"), QByteArray("GET, POST, OPTIONS"));
    QCOMPARE(reply.header("access-control-allow-headers"), QByteArray("Content-Type, X-Drennvale-Bridge-Pin"));
    // The preflight did not count as a failed attempt.
    QCOMPARE(m_bridge->failedAttempts(), 0);
}

void LocalBridgeTest::forbiddenOriginHasNoCorsHeaders()
{
    startBridge();
    const LoopbackHttpReply reply =
        get("/status", {{"Origin", "https://evil.example"}, {"X-Drennvale-Bridge-Pin", "ABCDEF"}});
    QCOMPARE(reply.status, 403);
    // A refused origin gets neither CORS headers nor a content type.
    QVERIFY(!reply.hasHeader("access-control-allow-origin"));
    QVERIFY(!reply.hasHeader("content-type"));
    // The right PIN was sent, but the origin refusal comes first, so nothing is counted.
    QCOMPARE(m_bridge->failedAttempts(), 0);
}

void LocalBridgeTest::missingPinIsRefusedButNotCounted()
{
    startBridge();
    // Twelve rounds make 24 requests without a PIN, more than the ten wrong ones that would
    // replace it, yet nothing is counted and the PIN stays.
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(withPin("GET", "/status", QByteArray()).status, 401);
        QCOMPARE(withPin("GET", "/status", QByteArray("")).status, 401);
    }
    QCOMPARE(m_bridge->failedAttempts(), 0);
    QVERIFY(!m_bridge->isLockedOut());
    QCOMPARE(m_bridge->pin(), QStringLiteral("ABCDEF"));
}

void LocalBridgeTest::lockoutAfterFifthWrongPin()
{
    startBridge();
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(withPin("GET", "/status", "WRONG1").status, 401);
    // The fifth wrong PIN starts the lock-out at once.
    QVERIFY(m_bridge->isLockedOut());

    // During the lock-out even the right PIN gets 429, and does not count.
    m_clock->advance(500);
    // Half a second into the minute, even the right PIN is answered 429.
    LoopbackHttpReply reply = withPin("GET", "/status", "ABCDEF");
    QCOMPARE(reply.status, 429);
    const int retryAfter = reply.header("retry-after").toInt();
    QVERIFY(retryAfter >= 1 && retryAfter <= 60);
    QCOMPARE(bodyOf(reply)["retryAfterSeconds"].get<int>(), retryAfter);
    QVERIFY(bodyOf(reply)["error"] == "TOO_MANY_ATTEMPTS");
    m_clock->advance(59'000);
    // Now 59.5 s into the minute; the remaining half second is reported as 1, not 0.
    QCOMPARE(withPin("GET", "/status", "ABCDEF").header("retry-after"), QByteArray("1"));
    // None of the 429 answers added to the count.
    QCOMPARE(m_bridge->failedAttempts(), 5);

    // After the lock-out a right PIN clears the failure state.
    m_clock->advance(1'000);
    QCOMPARE(withPin("GET", "/status", "ABCDEF").status, 200);
    QCOMPARE(m_bridge->failedAttempts(), 0);
    QVERIFY(!m_bridge->lockoutUntil());
}

// Once five wrong PINs have been sent, each further one (the 6th to the 9th) starts a new
// minute of lock-out of its own, until the 10th replaces the PIN.
void LocalBridgeTest::eachWrongPinAfterTheFifthLocksAgain()
{
    startBridge();
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(withPin("GET", "/status", "WRONG1").status, 401);
    for (int attempt = 6; attempt <= 9; ++attempt) {
        // 61 s gets past the minute started by the previous wrong PIN, so each new one is answered
        // 401 and counted rather than met with 429.
        m_clock->advance(61'000); // the last lock-out has passed
        QVERIFY(!m_bridge->isLockedOut());
        QCOMPARE(withPin("GET", "/status", "WRONG1").status, 401);
        QCOMPARE(m_bridge->failedAttempts(), attempt);
        QVERIFY2(m_bridge->isLockedOut(), qPrintable(QStringLiteral("after wrong PIN %1").arg(attempt)));
        m_clock->advance(59'000);
        const LoopbackHttpReply reply = withPin("GET", "/status", "ABCDEF");
        QCOMPARE(reply.status, 429);
        // 59 s into the new minute, one second remains.
        QCOMPARE(reply.header("retry-after"), QByteArray("1"));
        QCOMPARE(m_bridge->failedAttempts(), attempt);
    }
    // Nine wrong PINs in total have not replaced the PIN.
    QCOMPARE(m_bridge->pin(), QStringLiteral("ABCDEF"));
}

// The lock-out lasts its minute of real time, whatever the wall clock is set to meanwhile.
void LocalBridgeTest::lockoutIgnoresTheWallClock_data()
{
    QTest::addColumn<qint64>("wallClockShiftMs");
    QTest::addColumn<qint64>("waitedMs");
    QTest::addColumn<int>("status");
    // With the minute judged by the wall clock, the first row would still be locked for another
    // hour and the second would already be free; the expected statuses are the reverse.
    QTest::newRow("set back an hour, a minute waited") << -3'600'000LL << 61'000LL << 200;
    QTest::newRow("set forward an hour, a second waited") << 3'600'000LL << 1'000LL << 429;
}

void LocalBridgeTest::lockoutIgnoresTheWallClock()
{
    QFETCH(qint64, wallClockShiftMs);
    QFETCH(qint64, waitedMs);
    QFETCH(int, status);
    startBridge();
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(withPin("GET", "/status", "WRONG1").status, 401);
    // Shifts the wall clock without time passing, then lets waitedMs pass.
    m_clock->set(m_clock->nowMs() + wallClockShiftMs);
    m_clock->advance(waitedMs);
    QCOMPARE(withPin("GET", "/status", "ABCDEF").status, status);
}

void LocalBridgeTest::tenthWrongPinReplacesPinBeforeKeychainWrite()
{
    startBridge();
    const QString oldPin = m_bridge->pin();
    // Each wrong PIN is followed by 61 s, so none lands in a lock-out and all nine are counted.
    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(withPin("GET", "/status", "WRONG1").status, 401);
        m_clock->advance(61'000); // let each lock-out pass
    }
    // Holds back keychain writes so the test can look at the state in between.
    m_keychain->hold();
    // The tenth wrong PIN replaces the PIN at once: a new six-character PIN, the count back at 0,
    // and exactly one keychain write waiting.
    QCOMPARE(withPin("GET", "/status", "WRONG1").status, 401);
    const QString newPin = m_bridge->pin();
    QVERIFY(newPin != oldPin);
    QCOMPARE(newPin.size(), 6);
    QCOMPARE(m_bridge->failedAttempts(), 0);
    QCOMPARE(m_keychain->pendingWrites(), 1);
    // While the keychain write is still running, nobody gets in, not even with the new PIN.
    QCOMPARE(withPin("GET", "/status", newPin.toUtf8()).status, 429);
    m_keychain->release();
    // QTRY_COMPARE spins the event loop until the released write lands.
    QTRY_COMPARE(m_keychain->entries().value(LocalBridgeService::kPinKey), newPin);

    m_clock->advance(61'000);
    // After the lock-out, the old PIN is just a wrong one.
    QCOMPARE(withPin("GET", "/status", oldPin.toUtf8()).status, 401);
    QCOMPARE(withPin("GET", "/status", newPin.toUtf8()).status, 200);
}

void LocalBridgeTest::storedPinLength_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    // A stored four-character PIN is replaced, six and eight characters are kept, and with nothing
    // stored a PIN is generated.
    QTest::newRow("4 characters") << QStringLiteral("WXYZ") << false;
    QTest::newRow("6 characters") << QStringLiteral("QRSTUV") << true;
    QTest::newRow("8 characters") << QStringLiteral("QRSTUVWX") << true;
    QTest::newRow("absent") << QString() << false;
}

void LocalBridgeTest::storedPinLength()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    if (!stored.isNull())
        m_keychain->entries().insert(LocalBridgeService::kPinKey, stored);
    startBridge();
    QCOMPARE(m_bridge->pin() == stored, kept);
    // Whatever PIN the bridge ends up with is also what the keychain holds, so a replaced or
    // generated one was written back.
    QCOMPARE(m_keychain->entries().value(LocalBridgeService::kPinKey), m_bridge->pin());
    QCOMPARE(withPin("GET", "/status", m_bridge->pin().toUtf8()).status, 200);
}

void LocalBridgeTest::routes_data()
{
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // /status answers even while the vault is locked.
    QTest::newRow("status while locked") << false << QByteArray("GET") << QByteArray("/status") << 200
                                         << QByteArray(R"({"success":true,"unlocked":false,"platform":"macos"})");
    QTest::newRow("vault while locked")
        << false << QByteArray("GET") << QByteArray("/vault") << 423
        << QByteArray(
               R"({"success":false,"error":"DESKTOP_VAULT_LOCKED","message":"Masaüstü uygulamasında kasa kilitli. Lütfen önce Drennvale masaüstü uygulamasının kilidini açın."})");
    // An unknown path while locked gets 423, not 404: the lock is judged before the route is
    // looked up.
    QTest::newRow("unknown path while locked")
        << false << QByteArray("GET") << QByteArray("/nothing") << 423 << QByteArray();
    QTest::newRow("unknown path while unlocked") << true << QByteArray("GET") << QByteArray("/nothing") << 404
                                                 << QByteArray(R"({"success":false,"error":"NOT_FOUND"})");
    // Paths match exactly, so a trailing slash finds no route.
    QTest::newRow("trailing slash has no route")
        << true << QByteArray("GET") << QByteArray("/vault/") << 404 << QByteArray();
    QTest::newRow("query is ignored") << true << QByteArray("GET") << QByteArray("/vault?x=1") << 200
                                      << QByteArray(R"({"success":true,"vaultData":"ENVELOPE-TEXT"})");
    QTest::newRow("vault read") << true << QByteArray("GET") << QByteArray("/vault") << 200
                                << QByteArray(R"({"success":true,"vaultData":"ENVELOPE-TEXT"})");
    // An unsupported method gets 404, like an unknown path.
    QTest::newRow("wrong method") << true << QByteArray("PUT") << QByteArray("/vault") << 404 << QByteArray();
}

void LocalBridgeTest::routes()
{
    QFETCH(bool, unlocked);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_vault->unlocked = unlocked;
    startBridge();
    const LoopbackHttpReply reply = withPin(method, path, "ABCDEF");
    QCOMPARE(reply.status, status);
    // Every reply here carries the JSON content type, errors included.
    QCOMPARE(reply.header("content-type"), QByteArray("application/json; charset=utf-8"));
    // An empty expected body means only status and content type are checked.
    if (!body.isEmpty())
        QCOMPARE(reply.body, body);
}

void LocalBridgeTest::declaredBodyOverLimitIsRefusedBeforeReading_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("vault merge") << QByteArray("/vault");
    QTest::newRow("passkey assertion") << QByteArray("/passkey/assert");
}

void LocalBridgeTest::declaredBodyOverLimitIsRefusedBeforeReading()
{
    QFETCH(QByteArray, path);
    startBridge();
    // Only the header is sent: the reply must come without waiting for the body.
    const QByteArray request = LoopbackHttpClient::buildRequest(
        "POST", path, m_bridge->port(),
        {{"Origin", kExtensionOrigin}, {"X-Drennvale-Bridge-Pin", "ABCDEF"}, {"Content-Length", "10485761"}});
    // Five seconds is enough only if the 413 comes from the header alone, as no body follows.
    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(m_bridge->port(), request, 5000);
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.body, QByteArray(R"({"success":false,"error":"PAYLOAD_TOO_LARGE"})"));
    QVERIFY(m_vault->lastMerged.isEmpty());
}

void LocalBridgeTest::streamedBodyOverLimitIsRefused()
{
    startBridge();
    // Chunked, so no length is declared: the limit applies to what arrives.
    QByteArray request = "POST /vault HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_bridge->port()) +
                         "\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Eleven chunks of 1 MiB, 11 MiB in all, against the 10 MiB accepted in
    // bodyOfExactlyTheLimitIsAccepted.
    const QByteArray chunk(1024 * 1024, 'a');
    for (int i = 0; i < 11; ++i)
        request += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    request += "0\r\n\r\n";
    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(m_bridge->port(), request);
    QCOMPARE(reply.status, 413);
    QVERIFY(m_vault->lastMerged.isEmpty());
}

void LocalBridgeTest::bodyOfExactlyTheLimitIsAccepted()
{
    startBridge();
    const QByteArray prefix = R"({"fileContent":")";
    const QByteArray suffix = R"("})";
    // The prefix is 16 bytes and the suffix 2, so the content is 10485742 bytes and the whole body
    // exactly 10485760.
    QByteArray body = prefix + QByteArray(10485760 - prefix.size() - suffix.size(), 'e') + suffix;
    QCOMPARE(body.size(), 10485760);
    const LoopbackHttpReply reply = withPin("POST", "/vault", "ABCDEF", &body);
    QCOMPARE(reply.status, 200);
    // The merge received the whole content: 10485760 - 16 - 2 bytes.
    QCOMPARE(m_vault->lastMerged.size(), 10485760 - prefix.size() - suffix.size());
}

void LocalBridgeTest::badBodies_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");
    // A lone 0xff byte inside the string is not UTF-8.
    QTest::newRow("vault: not UTF-8") << QByteArray("/vault") << QByteArray("{\"fileContent\":\"\xff\"}") << 400
                                      << QByteArray("FormatException: Invalid UTF-8 byte");
    QTest::newRow("vault: not JSON") << QByteArray("/vault") << QByteArray("{fileContent") << 400
                                     << QByteArray("FormatException: Invalid JSON");
    QTest::newRow("vault: a list") << QByteArray("/vault") << QByteArray("[1]") << 400
                                   << QByteArray("FormatException: Expected a JSON object");
    QTest::newRow("vault: nested too deep")
        << QByteArray("/vault") << DeepJson::deepThenAnotherKey() << 400 << QByteArray("FormatException: Invalid JSON");
    // A deep structure under a key the route never reads is still refused: depth is judged for the
    // whole document.
    QTest::newRow("vault: deep where nothing is read")
        << QByteArray("/vault") << "{\"fileContent\":\"x\",\"other\":" + DeepJson::lists(100) + "}" << 400
        << QByteArray("FormatException: Invalid JSON");
    // An empty fileContent counts as missing, the same as no key at all.
    QTest::newRow("vault: empty content")
        << QByteArray("/vault") << QByteArray(R"({"fileContent":""})") << 400 << QByteArray("MISSING_FILE_CONTENT");
    QTest::newRow("vault: no content") << QByteArray("/vault") << QByteArray(R"({})") << 400
                                       << QByteArray("MISSING_FILE_CONTENT");
    // The assertion route answers format errors with 403, where the vault route uses 400.
    QTest::newRow("assert: not UTF-8") << QByteArray("/passkey/assert") << QByteArray("\xc3") << 403
                                       << QByteArray("FormatException: Invalid UTF-8 byte");
    QTest::newRow("assert: not JSON") << QByteArray("/passkey/assert") << QByteArray("nope") << 403
                                      << QByteArray("FormatException: Invalid JSON");
    QTest::newRow("assert: nested too deep")
        << QByteArray("/passkey/assert")
        << "{\"passkey\":" + DeepJson::objects(5000) + ",\"challenge\":\"c\",\"origin\":\"o\"}" << 403
        << QByteArray("FormatException: Invalid JSON");
    QTest::newRow("assert: passkey not an object")
        << QByteArray("/passkey/assert") << QByteArray(R"({"passkey":"x","challenge":"c","origin":"o"})") << 400
        << QByteArray("INVALID_PASSKEY_REQUEST");
    QTest::newRow("assert: empty challenge")
        << QByteArray("/passkey/assert") << QByteArray(R"({"passkey":{},"challenge":"","origin":"o"})") << 400
        << QByteArray("INVALID_PASSKEY_REQUEST");
    // Without an origin there is nothing to hold the passkey's relying party against.
    QTest::newRow("assert: empty origin")
        << QByteArray("/passkey/assert") << QByteArray(R"({"passkey":{},"challenge":"c","origin":""})") << 400
        << QByteArray("INVALID_PASSKEY_REQUEST");
    QTest::newRow("assert: no origin") << QByteArray("/passkey/assert")
                                       << QByteArray(R"({"passkey":{},"challenge":"c"})") << 400
                                       << QByteArray("INVALID_PASSKEY_REQUEST");
    QTest::newRow("assert: no challenge")
        << QByteArray("/passkey/assert") << QByteArray(R"({"passkey":{},"origin":"https://bank.example"})") << 400
        << QByteArray("INVALID_PASSKEY_REQUEST");
    // This one reaches the fake signer, which refuses the origin; its message becomes the error
    // with status 403.
    QTest::newRow("assert: foreign origin")
        << QByteArray("/passkey/assert")
        << QByteArray(R"({"passkey":{},"challenge":"c","origin":"https://evil.example"})") << 403
        << QByteArray("Exception: Origin does not match the passkey");
}

void LocalBridgeTest::badBodies()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    startBridge();
    const LoopbackHttpReply reply = withPin("POST", path, "ABCDEF", &body);
    QCOMPARE(reply.status, status);
    QCOMPARE(QByteArray::fromStdString(bodyOf(reply)["error"].get<std::string>()), error);
    // Bad bodies arrive with the right PIN and never count as failed attempts.
    QCOMPARE(m_bridge->failedAttempts(), 0);
    // A request refused as incomplete never reaches the signer.
    if (error == "INVALID_PASSKEY_REQUEST")
        QVERIFY(m_vault->lastOrigin.isNull() && m_vault->lastChallenge.isNull());
}

void LocalBridgeTest::mergeBumpsRefreshOnlyWhenItApplied_data()
{
    QTest::addColumn<int>("applied");
    QTest::addColumn<int>("bumps");
    // A merge that applied nothing leaves the refresh alone; three applied items bump it once.
    QTest::newRow("own envelope, nothing applied") << 0 << 0;
    QTest::newRow("three items applied") << 3 << 1;
}

void LocalBridgeTest::mergeBumpsRefreshOnlyWhenItApplied()
{
    QFETCH(int, applied);
    QFETCH(int, bumps);
    m_vault->appliedOnMerge = applied;
    startBridge();
    const QByteArray body = R"({"fileContent":"REMOTE"})";
    const LoopbackHttpReply reply = withPin("POST", "/vault", "ABCDEF", &body);
    QCOMPARE(reply.status, 200);
    // appliedLocally is the fake's count, appended after vaultData.
    QCOMPARE(reply.body, QByteArray(R"({"success":true,"vaultData":"MERGED","appliedLocally":)") +
                             QByteArray::number(applied) + "}");
    QCOMPARE(m_vault->lastMerged, QStringLiteral("REMOTE"));
    QCOMPARE(m_vault->refreshBumps, bumps);
}

void LocalBridgeTest::mergeOfAnotherVaultReportsTheSyncError()
{
    m_vault->mergeError =
        QStringLiteral("Exception: Remote vault envelope is not encrypted with the active vault key.");
    startBridge();
    const QByteArray body = R"({"fileContent":"FOREIGN"})";
    const LoopbackHttpReply reply = withPin("POST", "/vault", "ABCDEF", &body);
    QCOMPARE(reply.status, 400);
    // The merge's exception text is passed through unchanged as the error, with status 400.
    QCOMPARE(
        reply.body,
        QByteArray(
            R"({"success":false,"error":"Exception: Remote vault envelope is not encrypted with the active vault key."})"));
    // A failed merge bumps nothing.
    QCOMPARE(m_vault->refreshBumps, 0);
}

void LocalBridgeTest::passkeyChallengeNumberUsesItsText()
{
    startBridge();
    // The challenge is a JSON number here.
    const QByteArray body = R"({"passkey":{"rpId":"bank.example"},"challenge":12345,"origin":"https://bank.example"})";
    const LoopbackHttpReply reply = withPin("POST", "/passkey/assert", "ABCDEF", &body);
    QCOMPARE(reply.status, 200);
    // The signer got the number's text, "12345".
    QCOMPARE(m_vault->lastChallenge, QStringLiteral("12345"));
    QCOMPARE(
        reply.body,
        QByteArray(R"({"success":true,"assertion":{"signature":"sig"},"updatedPasskey":{"rpId":"bank.example"}})"));
}

void LocalBridgeTest::passkeyIsReadAsAFlatRecordOfItsKeys()
{
    startBridge();
    // Members the signer does not read are passed over, however wide; nested values of its own
    // keys come by kind only.
    const QByteArray body =
        R"({"passkey":{"rpId":"bank.example","junk":[)" + QByteArray("[],").repeated(1000) +
        R"([]],"userName":[1,{"a":2}],"signCount":3},"challenge":"c","origin":"https://bank.example"})";
    const LoopbackHttpReply reply = withPin("POST", "/passkey/assert", "ABCDEF", &body);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray(R"({"success":true,"assertion":{"signature":"sig"},)"
                                    R"("updatedPasskey":{"rpId":"bank.example","userName":[],"signCount":3}})"));
}

void LocalBridgeTest::idleConnectionIsClosed()
{
    // A short idle time with long header and request limits, so the idle timer is what ends this
    // request.
    startBridge({.idleMs = 150, .headerMs = 5000, .requestMs = 5000});
    // Half a header, then silence.
    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(m_bridge->port(), "GET /status HTTP/1.1\r\nHo", 5000);
    QVERIFY(reply.received);
    // 408 after 150 ms of silence, well before the five-second header limit.
    QCOMPARE(reply.status, 408);
}

void LocalBridgeTest::headerIsJudgedBeforeTheBody_data()
{
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("countedAttempts");
    // Only the wrong PIN is counted; the missing PIN, the refused origin, the locked vault and the
    // malformed headers all leave the count at 0.
    QTest::newRow("wrong PIN") << true
                               << QByteArray("Origin: " + kExtensionOrigin + "\r\nX-Drennvale-Bridge-Pin: WRONG1\r\n")
                               << 401 << QByteArray("INVALID_PIN") << 1;
    QTest::newRow("no PIN") << true << QByteArray("Origin: " + kExtensionOrigin + "\r\n") << 401
                            << QByteArray("INVALID_PIN") << 0;
    QTest::newRow("web page") << true
                              << QByteArray("Origin: https://evil.example\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\n") << 403
                              << QByteArray("FORBIDDEN_ORIGIN") << 0;
    QTest::newRow("locked vault") << false << QByteArray("X-Drennvale-Bridge-Pin: ABCDEF\r\n") << 423
                                  << QByteArray("DESKTOP_VAULT_LOCKED") << 0;
    QTest::newRow("second host") << true << QByteArray("Host: evil.example\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\n")
                                 << 400 << QByteArray("BAD_REQUEST") << 0;
    // A second Origin makes the request malformed before the PIN is looked at, so the wrong PIN
    // here is not counted.
    QTest::newRow("second origin, wrong PIN")
        << true
        << QByteArray("Origin: " + kExtensionOrigin +
                      "\r\nOrigin: https://evil.example\r\nX-Drennvale-Bridge-Pin: WRONG1\r\n")
        << 400 << QByteArray("BAD_REQUEST") << 0;
    QTest::newRow("gzip coding") << true << QByteArray("X-Drennvale-Bridge-Pin: ABCDEF\r\nTransfer-Encoding: gzip\r\n")
                                 << 400 << QByteArray("BAD_REQUEST") << 0;
}

void LocalBridgeTest::headerIsJudgedBeforeTheBody()
{
    QFETCH(bool, unlocked);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QFETCH(int, countedAttempts);
    m_vault->unlocked = unlocked;
    startBridge();
    // A body of 10 MiB is declared but never sent: the answer must not wait for it.
    const QByteArray request = "POST /vault HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_bridge->port()) +
                               "\r\n" + headers + "Content-Length: 10485760\r\n\r\n";
    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(m_bridge->port(), request, 5000);
    QVERIFY(reply.received);
    QCOMPARE(reply.status, status);
    QCOMPARE(QByteArray::fromStdString(bodyOf(reply).value("error", "")), error);
    QCOMPARE(m_bridge->failedAttempts(), countedAttempts);
    QVERIFY(m_vault->lastMerged.isEmpty());
}

void LocalBridgeTest::framingFloodIsRefusedWhileItArrives_data()
{
    QTest::addColumn<QByteArray>("flood");
    // A last chunk, then 100-byte trailer lines until the flood passes 2 MiB.
    QByteArray trailers = "0\r\n";
    while (trailers.size() < 2 * 1024 * 1024)
        trailers += "X-Flood: " + QByteArray(100, 'f') + "\r\n";
    QTest::newRow("chunk extension without end") << "5;ext=" + QByteArray(2 * 1024 * 1024, 'e');
    QTest::newRow("chunk size without end") << QByteArray(2 * 1024 * 1024, '0');
    QTest::newRow("trailer flood") << trailers;
}

void LocalBridgeTest::framingFloodIsRefusedWhileItArrives()
{
    QFETCH(QByteArray, flood);
    startBridge();
    // The client sends it all and waits: before, the bridge took in everything and then
    // waited for the line's end until the idle time ran out.
    const QByteArray request = "POST /vault HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_bridge->port()) +
                               "\r\nOrigin: " + kExtensionOrigin +
                               "\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\nTransfer-Encoding: chunked\r\n\r\n" + flood;
    // Eight seconds is far shorter than waiting out the whole flood and then an idle limit.
    const LoopbackHttpReply reply = LoopbackHttpClient::sendRaw(m_bridge->port(), request, 8000);
    QVERIFY(reply.received);
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.body, QByteArray(R"({"success":false,"error":"PAYLOAD_TOO_LARGE"})"));
    // Past the gate, so the extension may read the refusal.
    QCOMPARE(reply.header("access-control-allow-origin"), kExtensionOrigin);
    QVERIFY(m_vault->lastMerged.isEmpty());
}

void LocalBridgeTest::trickleIsCutOff_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("passesGate");
    // Each byte comes well within the idle time; only the header and request limits end it.
    const QByteArray head = "POST /vault HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\nOrigin: " + kExtensionOrigin +
                            "\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\nContent-Length: 200\r\n\r\n";
    // Both rows send the same bytes; passesGate decides whether the header goes at once or a byte
    // at a time.
    QTest::newRow("header") << head + QByteArray(200, 'x') << false;
    QTest::newRow("body after a prompt header") << head + QByteArray(200, 'x') << true;
}

void LocalBridgeTest::trickleIsCutOff()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, passesGate);
    // One byte per 50 ms stays inside the 1 s idle time. A header of well over a hundred bytes
    // sent that way needs several seconds and meets the 600 ms header limit. The 200-byte body
    // needs 10 s and meets the 1.5 s request limit.
    startBridge({.idleMs = 1000, .headerMs = 600, .requestMs = 1500});
    request.replace("%PORT%", QByteArray::number(m_bridge->port()));
    // The header at once and then the body a byte at a time, or everything a byte at a time.
    const qsizetype prompt = passesGate ? request.indexOf("\r\n\r\n") + 4 : 0;
    TricklingClient client(m_bridge->port(), request, prompt, 50);
    QTRY_VERIFY_WITH_TIMEOUT(client.closed, 8000);
    QVERIFY(!client.sentAll());
    QCOMPARE(client.status(), 408);
    QVERIFY(client.received.endsWith(R"({"success":false,"error":"REQUEST_TIMEOUT"})"));
    // Allow-Origin appears only when the header went out at once and so was judged by the gate
    // before the time ran out.
    QCOMPARE(client.received.contains("Access-Control-Allow-Origin: " + kExtensionOrigin), passesGate);
    QVERIFY(m_vault->lastMerged.isEmpty());
}

void LocalBridgeTest::crowdDoesNotShutOutTheExtension_data()
{
    QTest::addColumn<int>("crowd");
    QTest::addColumn<bool>("trickling");
    QTest::newRow("500 silent connections") << 500 << false;
    QTest::newRow("64 trickling connections") << 64 << true;
}

void LocalBridgeTest::crowdDoesNotShutOutTheExtension()
{
    QFETCH(int, crowd);
    QFETCH(bool, trickling);
    // Long limits: making room, not the clock, must let the extension in.
    startBridge({.idleMs = 60'000, .headerMs = 60'000, .requestMs = 60'000});
    const QByteArray header =
        "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_bridge->port()) + "\r\nX-";
    std::vector<std::unique_ptr<TricklingClient>> clients;
    for (int i = 0; i < crowd; ++i)
        clients.push_back(
            std::make_unique<TricklingClient>(m_bridge->port(), trickling ? header : QByteArray(), 0, 200));
    // The whole crowd is in (or already pushed out) before the extension asks.
    const auto settled = [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto &client) { return client->settled(); });
    };
    QVERIFY(QTest::qWaitFor(settled, 30'000));
    // A further 300 ms lets the bridge take in the last connections before the extension asks.
    QTest::qWait(300);

    int answered = 0;
    // Nineteen requests one after another, and every one must get 200 while the crowd is still
    // connected or already pushed out.
    for (int i = 0; i < 19; ++i) {
        if (withPin("GET", "/status", "ABCDEF").status == 200)
            ++answered;
    }
    QCOMPARE(answered, 19);
}

void LocalBridgeTest::switchingOffStopsTheServer()
{
    startBridge();
    const quint16 port = m_bridge->port();
    QVERIFY(m_bridge->isListening());
    QSignalSpy changed(m_bridge.get(), &LocalBridgeService::changed);
    m_bridge->setEnabled(false);
    QVERIFY(!m_bridge->isListening());
    QVERIFY(changed.count() >= 1);
    // The switch is written to preferences as false.
    QCOMPARE(m_preferences->getBool(LocalBridgeService::kEnabledKey), std::optional<bool>(false));
    // The old port no longer accepts a request.
    QVERIFY(!LoopbackHttpClient::sendRaw(port, "GET /status HTTP/1.1\r\n\r\n", 2000).received);

    // The switch is kept: a new bridge stays off.
    m_bridge.reset();
    startBridge();
    QVERIFY(!m_bridge->enabled());
    QVERIFY(!m_bridge->isListening());
}

void LocalBridgeTest::takenPortLeavesBridgeOnWithoutServer()
{
    QTcpServer squatter;
    // Holds a port so the bridge cannot bind it.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    LocalBridgeService::Options options;
    options.port = squatter.serverPort();
    m_bridge = std::make_unique<LocalBridgeService>(*m_keychain, *m_preferences, *m_clock, *m_vault, options);
    QVERIFY(QTest::qWaitFor([&] { return m_bridge->isInitialized(); }, 5000));
    // Still enabled, not listening, and reporting the port it was given.
    QVERIFY(m_bridge->enabled());
    QVERIFY(!m_bridge->isListening());
    QCOMPARE(m_bridge->port(), squatter.serverPort());
}

void LocalBridgeTest::takenPortIsReportedAndRetriedWhenSwitchedOnAgain()
{
    QStringList lines;
    DebugLog::setHook([&](const QString &line) { lines.append(line); });
    auto squatter = std::make_unique<QTcpServer>();
    QVERIFY(squatter->listen(QHostAddress::LocalHost, 0));
    const quint16 port = squatter->serverPort();
    LocalBridgeService::Options options;
    options.port = port;
    m_bridge = std::make_unique<LocalBridgeService>(*m_keychain, *m_preferences, *m_clock, *m_vault, options);
    QVERIFY(QTest::qWaitFor([&] { return m_bridge->isInitialized(); }, 5000));
    QVERIFY(!m_bridge->isListening());
    QCOMPARE(m_bridge->listenFailure(), LocalBridgeService::ListenFailure::PortInUse);
    const QString bindLine = QStringLiteral("LocalBridgeService: could not bind 127.0.0.1:49192: ");
    // Exactly one bind failure logged at startup.
    QCOMPARE(lines.filter(bindLine).size(), 1);

    // Switched on again while the port is still taken: tried again, told again.
    QSignalSpy changed(m_bridge.get(), &LocalBridgeService::changed);
    // Enabling while already enabled still retries the bind, emits changed and logs a second
    // failure.
    m_bridge->setEnabled(true);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(lines.filter(bindLine).size(), 2);
    QCOMPARE(m_bridge->listenFailure(), LocalBridgeService::ListenFailure::PortInUse);

    // The other program goes; switching the bridge on again binds the port.
    squatter.reset();
    m_bridge->setEnabled(true);
    DebugLog::setHook({});
    QVERIFY(m_bridge->isListening());
    QCOMPARE(m_bridge->port(), port);
    QCOMPARE(m_bridge->listenFailure(), LocalBridgeService::ListenFailure::None);
    QCOMPARE(withPin("GET", "/status", m_bridge->pin().toUtf8()).status, 200);

    // Off is not a failure.
    m_bridge->setEnabled(false);
    // Switching off clears the recorded failure.
    QCOMPARE(m_bridge->listenFailure(), LocalBridgeService::ListenFailure::None);
}

void LocalBridgeTest::pinIsNeverLogged()
{
    QStringList lines;
    DebugLog::setHook([&](const QString &line) { lines.append(line); });
    startBridge();
    withPin("GET", "/status", "ABCDEF");
    // Each wrong PIN is followed by 61 s, so all ten count and the tenth replaces the PIN; the
    // check then covers the first PIN, its replacement and the wrong one.
    for (int i = 0; i < 10; ++i) {
        withPin("GET", "/status", "WRONG2");
        m_clock->advance(61'000);
    }
    DebugLog::setHook({});
    QVERIFY(!lines.isEmpty()); // it does log (listening line), just never a PIN
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QLatin1String("ABCDEF")) && !line.contains(m_bridge->pin()) &&
                     !line.contains(QLatin1String("WRONG2")),
                 qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(LocalBridgeTest)
#include "tst_local_bridge.moc"
