/*
 * Drives the desktop Google sign-in and the Drive backup store end to end against a fake Google
 * server, with a fake clock, an in-memory keychain and a scripted browser. Each test gets a fresh
 * Fixture from init(), and make() builds the auth service with the Drive service on top of it.
 * Calling make() again stands for a new run of the app that shares the same keychain, clock and
 * fake server. Tests set the fake's failure switches (dropped connections, error statuses,
 * throttling, cut chunks) before a call, then check the outcome, the fake's request counts, the
 * keychain's entries and the log lines. TaskRunner::run waits for each asynchronous call and
 * throws its failure, so expected failures are caught as exceptions.
 */
#include "core/crypto/Digest.h"
#include "core/crypto/StrictText.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/DesktopGoogleAuthService.h"
#include "services/cloud/GoogleDriveClient.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/OAuthLoopbackListener.h"
#include "services/cloud/TransferProgress.h"
#include "support/FakeClock.h"
#include "support/FakeGoogleServer.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"
#include "support/TestBrowser.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

// The desktop Google sign-in and the Drive store against a fake Google on 127.0.0.1, with a
// browser that follows the consent address.
class GoogleDriveTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void signInUploadDownloadAndSignOut();
    void savedSignInIsRestoredAndAnExpiredTokenRefreshed();
    void tokenIsRenewedShortlyBeforeItExpires_data();
    void tokenIsRenewedShortlyBeforeItExpires();
    void failedRefreshSignsOutOnlyWhenTheGrantIsGone_data();
    void failedRefreshSignsOutOnlyWhenTheGrantIsGone();
    void buildWithoutTheClientSecretIsRefused();
    void tokensOfAnotherClientIdAreDropped();
    void callbacksWithoutTheStateSentAreIgnored();
    void consentLimitEndsTheFlowAndFreesThePort();
    void listenerHandsOnOnlyTheCallbackWithItsState_data();
    void listenerHandsOnOnlyTheCallbackWithItsState();
    void listenerAnswersASecondCallbackAndIgnoresIt();
    void unconfiguredBuildSendsNothing();
    void transientFailuresAreRetriedOthersAreNot_data();
    void transientFailuresAreRetriedOthersAreNot();
    void busyDriveIsTriedAgainWithBackoff_data();
    void busyDriveIsTriedAgainWithBackoff();
    void largeEnvelopesGoUpInResumableChunks_data();
    void largeEnvelopesGoUpInResumableChunks();
    void listingFollowsEveryPage_data();
    void listingFollowsEveryPage();
    void tokenEndedEarlyIsRenewedOnce();
    void savedSignInReadsWhatItCan();
    void trashedAndDuplicateFiles();
    void answersAreReadWithinTheirLimits_data();
    void answersAreReadWithinTheirLimits();

private:
    // Everything one test shares. auth and drive are declared last, so they are destroyed before
    // the keychain, clock and browser they were built from.
    struct Fixture {
        FakeGoogleServer google;
        InMemorySecureStore keychain;
        FakeClock clock;
        TestBrowser browser;
        // The loopback port the sign-in listens on. It is picked once per fixture, so every make()
        // reuses it and portIsFree() checks the same port.
        quint16 port = 0;
        std::unique_ptr<DesktopGoogleAuthService> auth;
        std::unique_ptr<GoogleDriveService> drive;

        // Uploads over 300 KiB are resumable, in chunks of 256 KiB; the fake refuses larger
        // simple ones, as Drive does above 5 MB.
        DriveUploadTuning uploads{300 * 1024, DriveUploadTuning::kChunkUnit, 3, 5};

        // Hands the fake the same simple-upload cutoff as the tuning, so any simple upload the
        // service should have sent as resumable is refused.
        Fixture()
        {
            port = freePort();
            google.simpleUploadLimit = uploads.simpleUploadLimit;
        }
        // Builds or rebuilds both services over the fixture's keychain, clock and browser. A
        // secret left as nullopt takes the fake's real one, while an empty QString passes an empty
        // secret through.
        void make(const QString &clientId = QStringLiteral("client-1"), int consentMs = 20000,
                  std::optional<QString> secret = std::nullopt)
        {
            // The Drive service holds a reference to *auth, so it is dropped first. Otherwise,
            // replacing auth would destroy the object drive still points to.
            drive.reset();
            auth = std::make_unique<DesktopGoogleAuthService>(
                keychain, clock, GoogleClientRegistration{clientId, secret.value_or(google.clientSecret)},
                browser.opener(), options(consentMs));
            drive = std::make_unique<GoogleDriveService>(*auth, google.apis().toString(), 5, uploads);
        }
        // Short limits keep the failing paths quick: each request gets 5 s, backoff runs from 1 to
        // 4 ms, and server-asked waits are capped at 20 ms.
        DesktopGoogleAuthService::Options options(int consentMs) const
        {
            DesktopGoogleAuthService::Options options;
            options.endpoints = {google.authorization(), google.token(), google.apis()};
            options.port = port;
            options.consentLimit = std::chrono::milliseconds(consentMs);
            options.requestLimit = std::chrono::milliseconds(5000);
            // "Retry-After" waits stay short here.
            options.retryAfterCap = std::chrono::milliseconds(20);
            options.httpTuning.backoffBase = std::chrono::milliseconds(1);
            options.httpTuning.backoffMax = std::chrono::milliseconds(4);
            return options;
        }
        // Returns an empty QString when the key is absent, since QMap::value falls back to a
        // default value.
        QString savedRefreshToken() { return keychain.entries().value(DesktopGoogleAuthService::kRefreshTokenKey); }
        // Listening on port 0 lets the system choose a free port. The probe closes when it goes
        // out of scope, which leaves the port for the auth service's listener.
        static quint16 freePort()
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            return probe.serverPort();
        }
        // Binding succeeds only if nothing still listens on the fixture's port, which shows that a
        // sign-in flow released its listener.
        bool portIsFree() const
        {
            QTcpServer probe;
            return probe.listen(QHostAddress::LocalHost, port);
        }
    };
    // Held by pointer so init() can replace the whole fixture before each test function and each
    // data row.
    std::unique_ptr<Fixture> f;
};

void GoogleDriveTest::init()
{
    // A new fake server, keychain and clock each time, so no request counter or saved token
    // carries over between tests.
    f = std::make_unique<Fixture>();
}

void GoogleDriveTest::signInUploadDownloadAndSignOut()
{
    f->make();
    // Runs the whole browser flow: consent at the fake, the redirect to the loopback listener, and
    // the token exchange.
    TaskRunner::run(f->drive->connect());
    QVERIFY(f->drive->isSignedIn());
    // Once the sign-in ends, the listener has let go of the port.
    QVERIFY(f->portIsFree());
    // The consent address asks for S256 and carries a state; the verifier sent later matches.
    const QUrlQuery consent(f->browser.visited().value(0));
    QCOMPARE(consent.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // The state must be at least 32 characters, and the verifier at least 43, the shortest PKCE
    // allows.
    QVERIFY(consent.queryItemValue(QStringLiteral("state")).size() >= 32);
    const QString verifier = f->google.lastTokenForm.value(QStringLiteral("code_verifier"));
    QVERIFY(verifier.size() >= 43);
    // The S256 challenge is the base64url SHA-256 of the verifier. It is compared fully decoded,
    // so percent-encoding in the consent address does not matter.
    QCOMPARE(StrictText::toBase64Url(Digest::sha256(verifier.toUtf8())),
             consent.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));
    // The code holds "+", "/" and "=": it reached the token endpoint unchanged, with the
    // client's id and secret.
    QCOMPARE(f->google.lastTokenForm.value(QStringLiteral("code")), f->google.code);
    QCOMPARE(f->google.lastTokenForm.value(QStringLiteral("client_id")), QStringLiteral("client-1"));
    QCOMPARE(f->google.lastTokenForm.value(QStringLiteral("client_secret")), f->google.clientSecret);
    // The signed-in address reaches the notifier once connect returns.
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.com")));
    // The refresh token is saved exactly as the fake issued it, with its "+" and "/".
    QCOMPARE(f->keychain.entries().value(DesktopGoogleAuthService::kRefreshTokenKey),
             QStringLiteral("refresh+token/1"));
    QCOMPARE(f->keychain.entries().value(DesktopGoogleAuthService::kClientIdKey), QStringLiteral("client-1"));

    // Before any upload, the appDataFolder holds no backup, so the download gives an empty
    // optional rather than failing.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    const QString text = QStringLiteral("DRENNVALE_V2:{\"data\":\"Ünïcødé ✓\"}");
    TaskRunner::run(f->drive->uploadBackup(text));
    QCOMPARE(f->google.files.size(), 1);
    QCOMPARE(f->google.files.first().parent, QStringLiteral("appDataFolder"));
    // A second upload updates the existing file: the fake still holds a single file, now with the
    // new text.
    TaskRunner::run(f->drive->uploadBackup(text + QStringLiteral("2")));
    QCOMPARE(f->google.files.size(), 1);
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(text + QStringLiteral("2")));

    // Signing out empties every keychain entry and clears the notifier's address.
    TaskRunner::run(f->drive->disconnect());
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>());
}

void GoogleDriveTest::savedSignInIsRestoredAndAnExpiredTokenRefreshed()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("envelope")));
    const QString firstToken = f->google.lastAccessToken;

    // A new run: the saved sign-in comes back without a browser, and an hour later the token
    // is renewed by the first request and saved again.
    f->make();
    // Counted after the rebuild, so any browser opened by the restored run would raise the count.
    const int opened = f->browser.opened();
    // 3601 seconds takes the clock past the hour-long token.
    f->clock.advance(3601 * 1000);
    // initialize() restores the sign-in from the keychain alone, without the consent flow.
    TaskRunner::run(f->drive->initialize());
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.com")));
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    // A single refresh serves the listing and the media fetch of this download.
    QCOMPARE(f->google.refreshRequests, 1);
    QCOMPARE(f->google.lastTokenForm.value(QStringLiteral("client_secret")), f->google.clientSecret);
    QCOMPARE(f->browser.opened(), opened);
    QVERIFY(f->google.lastAccessToken != firstToken);
    // The renewed access token is written to the keychain after the request, so the test waits for
    // it.
    QVERIFY(QTest::qWaitFor([&] {
        return f->keychain.entries().value(DesktopGoogleAuthService::kAccessTokenKey) == f->google.lastAccessToken;
    }));
    // Google's refresh answer carries no refresh token: the saved one stays and serves again.
    QCOMPARE(f->savedRefreshToken(), QStringLiteral("refresh+token/1"));
    // A second hour on: the next refresh sends the same saved refresh token.
    f->clock.advance(3601 * 1000);
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    QCOMPARE(f->google.refreshRequests, 2);
    QCOMPARE(f->google.lastTokenForm.value(QStringLiteral("refresh_token")), QStringLiteral("refresh+token/1"));
}

void GoogleDriveTest::tokenIsRenewedShortlyBeforeItExpires_data()
{
    // The token is kept with 200 seconds left and renewed with 100, so the renewal margin lies
    // between the two.
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("200 seconds left: kept") << 200 << 0;
    QTest::newRow("100 seconds left: renewed") << 100 << 1;
    QTest::newRow("expired: renewed") << -1 << 1;
}

void GoogleDriveTest::tokenIsRenewedShortlyBeforeItExpires()
{
    QFETCH(int, secondsLeft);
    QFETCH(int, refreshes);
    f->make();
    TaskRunner::run(f->drive->connect());
    // Moves the clock to secondsLeft before expiry. With -1, the clock is one second past it.
    f->clock.advance(qint64(f->google.expiresIn - secondsLeft) * 1000);
    // The store is empty, so the download returns nothing, but its listing request still needs a
    // valid token.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    QCOMPARE(f->google.refreshRequests, refreshes);
}

enum class RefreshFailure { serverError, unavailable, connectionDropped, wrongSecret, grantRevoked };
// Registers the enum with Qt's meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(RefreshFailure)

void GoogleDriveTest::failedRefreshSignsOutOnlyWhenTheGrantIsGone_data()
{
    QTest::addColumn<RefreshFailure>("failure");
    QTest::addColumn<bool>("signedOut");
    // Server errors, dropped connections and a wrong client secret leave the sign-in in place.
    // Only invalid_grant means the grant itself is gone.
    QTest::newRow("500") << RefreshFailure::serverError << false;
    QTest::newRow("503") << RefreshFailure::unavailable << false;
    QTest::newRow("connection dropped") << RefreshFailure::connectionDropped << false;
    QTest::newRow("401 invalid_client") << RefreshFailure::wrongSecret << false;
    QTest::newRow("400 invalid_grant") << RefreshFailure::grantRevoked << true;
}

void GoogleDriveTest::failedRefreshSignsOutOnlyWhenTheGrantIsGone()
{
    QFETCH(RefreshFailure, failure);
    QFETCH(bool, signedOut);
    f->make();
    TaskRunner::run(f->drive->connect());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("envelope")));
    // A snapshot of the keychain, to prove that a failure which keeps the sign-in also leaves the
    // saved tokens untouched.
    const QMap<QString, QString> saved = f->keychain.entries();
    const QString realSecret = f->google.clientSecret;
    switch (failure) {
    case RefreshFailure::serverError:
        // The fake answers the next token request with this status.
        f->google.failNextTokenStatus = 500;
        break;
    case RefreshFailure::unavailable:
        f->google.failNextTokenStatus = 503;
        break;
    case RefreshFailure::connectionDropped:
        // Every attempt of the store's retry rule (three of the file search within each of
        // three of the download) finds the connection dropped.
        f->google.resetNextTokenCalls = 9;
        break;
    case RefreshFailure::wrongSecret:
        // The fake's secret no longer matches the client's, so the refresh gets invalid_client.
        // The real secret is restored before the last download.
        f->google.clientSecret = QStringLiteral("another secret");
        break;
    case RefreshFailure::grantRevoked:
        f->google.refuseRefresh = true;
        break;
    }
    // Passes the expiry, so the download has to refresh first.
    f->clock.advance(3601 * 1000);
    QVERIFY_THROWS_EXCEPTION(std::exception, TaskRunner::run(f->drive->downloadBackup()));
    QTest::qWait(20); // a sign-out is queued after the failure
    if (signedOut) {
        // The sign-out is queued, so both the state and the keychain are polled until they clear.
        QVERIFY(QTest::qWaitFor([&] { return !f->drive->isSignedIn(); }));
        QVERIFY(QTest::qWaitFor([&] { return f->keychain.entries().isEmpty(); }));
        try {
            // After a revoked grant, asking for authorization fails with the not-connected message
            // instead of opening the browser.
            TaskRunner::run(f->drive->ensureAuthorized());
            QFAIL("ensureAuthorized passed while signed out");
        } catch (const CloudStoreException &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kGoogleNotConnected));
        }
        return;
    }
    // The sign-in and its saved tokens stay; once the service answers again, it works.
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(f->keychain.entries(), saved);
    // Puts the matching secret back, so the next refresh succeeds.
    f->google.clientSecret = realSecret;
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    // The successful refresh keeps the saved refresh token, because the answer brings no new one.
    QCOMPARE(f->savedRefreshToken(), QStringLiteral("refresh+token/1"));
}

void GoogleDriveTest::buildWithoutTheClientSecretIsRefused()
{
    // A build given the id of a "Desktop app" client but not its secret: Google refuses the
    // exchange, and nothing is kept.
    f->make(QStringLiteral("client-1"), 20000, QString());
    // connect must throw here. Reaching QFAIL means the exchange passed without a secret.
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("the exchange without the secret passed");
    } catch (const CloudStoreException &error) {
        const QString message = QString::fromUtf8(error.what());
        // The message carries the token endpoint's status and the fake's error description.
        QVERIFY2(message.startsWith(QStringLiteral("Google token exchange failed (400): ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("client_secret is missing.")), qPrintable(message));
    }
    // An empty secret is left out of the form entirely, not sent as an empty field.
    QVERIFY(!f->google.lastTokenForm.contains(QStringLiteral("client_secret")));
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    // The failed exchange still frees the loopback port.
    QVERIFY(f->portIsFree());
}

void GoogleDriveTest::tokensOfAnotherClientIdAreDropped()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    // Same keychain, different client id: this stands for a build registered with another client.
    f->make(QStringLiteral("client-2"));
    // Recording starts after connect, so only initialize()'s log lines are checked.
    LogRecorder log;
    TaskRunner::run(f->drive->initialize());
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    // Saved tokens are dropped because the saved client id differs from the configured one, and
    // the log names both ids.
    QVERIFY(log.contains(QStringLiteral("DesktopGoogleAuthService: Client ID mismatch (client-1 vs client-2)")));
}

void GoogleDriveTest::callbacksWithoutTheStateSentAreIgnored()
{
    // A consent limit of 1.5 s ends the wait soon after the forged callback is refused.
    f->make(QStringLiteral("client-1"), 1500);
    // Only the redirect to the loopback listener is rewritten. Its state is replaced, while the
    // consent address at the fake passes unchanged.
    f->browser.rewrite = [](const QUrl &url) {
        if (url.host() != QLatin1String("localhost"))
            return url;
        QUrl forged = url;
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        forged.setQuery(query);
        return forged;
    };
    // The forged callback is refused and the sign-in goes on waiting, until its limit.
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("a forged state was accepted");
    } catch (const CloudNetworkError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(QLatin1String(CloudStoreErrors::kGoogleConsentTimeout)),
                 error.what());
    }
    // The listener answered the browser with a page saying this was not the sign-in.
    QVERIFY(f->browser.lastPage().contains("not the sign-in"));
    // The code from the forged callback never reached the token endpoint.
    QCOMPARE(f->google.tokenRequests, 0);
    QVERIFY(!f->drive->isSignedIn());
    // After the timeout, the service is no longer in the middle of connecting.
    QVERIFY(!f->auth->isConnecting());
    QVERIFY(f->portIsFree());
}

void GoogleDriveTest::consentLimitEndsTheFlowAndFreesThePort()
{
    f->make(QStringLiteral("client-1"), 300);
    // A browser that never comes back.
    const GoogleClientRegistration client{QStringLiteral("client-1"), f->google.clientSecret};
    // This opener reports success but visits nothing, so no callback arrives and only the 300 ms
    // limit can end connect().
    f->auth = std::make_unique<DesktopGoogleAuthService>(
        f->keychain, f->clock, client, [](const QUrl &) { return true; }, f->options(300));
    try {
        TaskRunner::run(f->auth->connect(QString()));
        QFAIL("the consent wait did not end");
    } catch (const CloudNetworkError &error) {
        // The limit surfaces as a network error whose text starts with the timeout name.
        QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("TimeoutException: ")));
    }
    QVERIFY(f->portIsFree());
    QVERIFY(!f->auth->isConnecting());

    // A browser that cannot be opened.
    auto refused = std::make_unique<DesktopGoogleAuthService>(
        f->keychain, f->clock, client, [](const QUrl &) { return false; }, f->options(300));
    // An opener returning false ends connect() at once with the launch-browser error, and the port
    // is freed as well.
    try {
        TaskRunner::run(refused->connect(QString()));
        QFAIL("connect passed without a browser");
    } catch (const CloudStoreException &error) {
        QVERIFY(QString::fromUtf8(error.what()).startsWith(QLatin1String(CloudStoreErrors::kGoogleLaunchBrowser)));
    }
    QVERIFY(f->portIsFree());
    QVERIFY(!refused->isConnecting());
}

void GoogleDriveTest::listenerHandsOnOnlyTheCallbackWithItsState_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("handedOn");
    // The expected state is "s+t", sent as s%2Bt. A callback is handed on only when its state
    // matches, whether it carries a code or an error.
    QTest::newRow("the address without a query") << QString() << false;
    QTest::newRow("a code without a state") << QStringLiteral("code=a") << false;
    QTest::newRow("a code with another state") << QStringLiteral("code=a&state=other") << false;
    QTest::newRow("an error answer without the state") << QStringLiteral("error=access_denied") << false;
    QTest::newRow("a code with the state") << QStringLiteral("code=a&state=s%2Bt") << true;
    QTest::newRow("an error answer with the state") << QStringLiteral("error=access_denied&state=s%2Bt") << true;
}

void GoogleDriveTest::listenerHandsOnOnlyTheCallbackWithItsState()
{
    QFETCH(QString, query);
    QFETCH(bool, handedOn);
    // The listener is built with the state it expects in callbacks.
    OAuthLoopbackListener listener(QStringLiteral("s+t"));
    // Port 0 lets the system choose. port() reports the chosen one.
    QVERIFY(listener.listen(0));
    // Only loopback addresses, never all of them.
    QVERIFY(!listener.addresses().isEmpty());
    for (const QHostAddress &address : listener.addresses())
        QVERIFY2(address.isLoopback(), qPrintable(address.toString()));
    int callbacks = 0;
    // Counts each callback the listener hands on.
    connect(&listener, &OAuthLoopbackListener::callbackReceived, this, [&] { ++callbacks; });
    TestBrowser browser;
    QUrl callback(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
    // StrictMode keeps the query as written, so %2B stays an encoded "+" in the state.
    if (!query.isEmpty())
        callback.setQuery(query, QUrl::StrictMode);
    browser.follow(callback);
    // Waits until the listener has answered the browser, handed on or not.
    QVERIFY(QTest::qWaitFor([&] { return !browser.lastPage().isEmpty(); }));
    QCOMPARE(callbacks, handedOn ? 1 : 0);
    QCOMPARE(listener.hasCallback(), handedOn);
    if (handedOn)
        return;
    // A refused callback gets the "not the sign-in" page, and the listener keeps waiting.
    QVERIFY(browser.lastPage().contains("not the sign-in"));
    // Still waiting: the real callback is handed on.
    browser.follow(QUrl(QStringLiteral("http://127.0.0.1:%1/?code=b&state=s%2Bt").arg(listener.port())));
    QVERIFY(QTest::qWaitFor([&] { return callbacks == 1; }));
    // The callback already held is returned within the 100 ms wait, with the second request's
    // code.
    const std::optional<QUrlQuery> received = TaskRunner::run(listener.waitForCallback(std::chrono::milliseconds(100)));
    QVERIFY(received);
    QCOMPARE(received->queryItemValue(QStringLiteral("code")), QStringLiteral("b"));
}

void GoogleDriveTest::listenerAnswersASecondCallbackAndIgnoresIt()
{
    // Expects the state "b", which the callback below carries.
    OAuthLoopbackListener listener(QStringLiteral("b"));
    QVERIFY(listener.listen(0));
    int callbacks = 0;
    connect(&listener, &OAuthLoopbackListener::callbackReceived, this, [&] { ++callbacks; });
    TestBrowser browser;
    const QUrl callback(QStringLiteral("http://127.0.0.1:%1/?code=a&state=b").arg(listener.port()));
    browser.follow(callback);
    // The first callback is handed on and answered.
    QVERIFY(QTest::qWaitFor([&] { return callbacks == 1 && !browser.lastPage().isEmpty(); }));
    // The same callback again is answered with the already-handled page, without a second signal.
    browser.follow(callback);
    QVERIFY(QTest::qWaitFor([&] { return browser.lastPage().contains("already been handled"); }));
    QCOMPARE(callbacks, 1);
    // Closing frees the port, so the probe below can bind it.
    listener.close();
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, listener.port()));
}

void GoogleDriveTest::unconfiguredBuildSendsNothing()
{
    // An empty client id leaves the build unconfigured.
    f->make(QString());
    QVERIFY(!f->drive->isConfigured());
    // Both connect and ensureAuthorized throw CloudNotConfiguredError, neither opening a browser
    // nor sending a request.
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->connect()));
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->ensureAuthorized()));
    // initialize() returns quietly for an unconfigured build.
    TaskRunner::run(f->drive->initialize());
    // The fake recorded no request, and no browser was opened.
    QCOMPARE(f->google.http().requests().size(), 0);
    QCOMPARE(f->browser.opened(), 0);
}

void GoogleDriveTest::transientFailuresAreRetriedOthersAreNot_data()
{
    QTest::addColumn<int>("resets");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("retryLines");
    // Each dropped connection is one failed attempt: the client never sends a request again
    // behind the store's back.
    QTest::newRow("one failed attempt, then success") << 1 << 0 << true << 1;
    // With 20 resets, every attempt of the download's retry rule fails, and the log shows 8
    // transient-error lines.
    QTest::newRow("resets on every attempt") << 20 << 0 << false << 8;
    // A 401 leads to a token renewal and the request is sent again, without a transient-error
    // line.
    QTest::newRow("401: the token is renewed and the request sent again") << 0 << 401 << true << 0;
    // A 403 fails the download at once, with nothing retried.
    QTest::newRow("403 is not retried") << 0 << 403 << false << 0;
}

void GoogleDriveTest::transientFailuresAreRetriedOthersAreNot()
{
    QFETCH(int, resets);
    QFETCH(int, status);
    QFETCH(bool, succeeds);
    QFETCH(int, retryLines);
    f->make();
    TaskRunner::run(f->drive->connect());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("envelope")));
    // Set after connect and the first upload, so only the download meets the failures.
    f->google.resetNextDriveCalls = resets;
    f->google.failNextDriveStatus = status;
    // Recording starts here, so only the download's log lines are counted.
    LogRecorder log;
    bool passed = true;
    QString failure;
    try {
        QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    } catch (const std::exception &error) {
        passed = false;
        failure = QString::fromUtf8(error.what());
    }
    QCOMPARE(passed, succeeds);
    // A failure caused by a status names that status in its text.
    if (!succeeds && status)
        QVERIFY2(failure.contains(QString::number(status)), qPrintable(failure));
    int lines = 0;
    // Adds one for each line that starts with the transient-error prefix. The bool counts as 0 or
    // 1.
    for (const QString &line : log.lines())
        lines += line.startsWith(QStringLiteral("GoogleDriveService: transient network error (SocketException: "));
    QCOMPARE(lines, retryLines);
    // The first retry is logged as attempt 1 of 3, after a 5 ms wait.
    if (resets == 1)
        QVERIFY(log.lines().filter(QStringLiteral("retrying attempt 1/3 after 5ms")).size() == 1);
}

void GoogleDriveTest::busyDriveIsTriedAgainWithBackoff_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("throttled"); // that many Drive calls in a row
    QTest::addColumn<bool>("succeeds");
    // A Retry-After of one second is cut to the 20 ms cap from options(), so the test does not
    // wait a second.
    QTest::newRow("429 with Retry-After") << 429 << QByteArray("rateLimitExceeded") << QByteArray("1") << 1 << true;
    QTest::newRow("429 without Retry-After") << 429 << QByteArray("rateLimitExceeded") << QByteArray() << 2 << true;
    // Retry-After given as an HTTP date is accepted as well.
    QTest::newRow("503 with an HTTP date")
        << 503 << QByteArray() << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 1 << true;
    QTest::newRow("500, backendError") << 500 << QByteArray() << QByteArray() << 3 << true;
    QTest::newRow("502") << 502 << QByteArray() << QByteArray() << 1 << true;
    QTest::newRow("504") << 504 << QByteArray() << QByteArray() << 1 << true;
    // A 403 counts as busy only when its reason is a rate limit.
    QTest::newRow("403 userRateLimitExceeded")
        << 403 << QByteArray("userRateLimitExceeded") << QByteArray() << 2 << true;
    QTest::newRow("403 rateLimitExceeded") << 403 << QByteArray("rateLimitExceeded") << QByteArray() << 1 << true;
    // 50 throttled calls outlast every attempt, so the download fails as busy.
    QTest::newRow("busy on every try: reported as busy")
        << 429 << QByteArray("rateLimitExceeded") << QByteArray() << 50 << false;
}

void GoogleDriveTest::busyDriveIsTriedAgainWithBackoff()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, throttled);
    QFETCH(bool, succeeds);
    f->make();
    TaskRunner::run(f->drive->connect());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("envelope")));
    f->google.throttleStatus = status;
    f->google.throttleReason = reason;
    f->google.retryAfter = retryAfter;
    f->google.throttleNextDriveCalls = throttled;
    // Drive requests are counted from here, leaving out the connect and the upload.
    const int before = f->google.driveRequests;
    try {
        QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
        QVERIFY(succeeds);
        // With throttled 2, four requests are made: two refused listings, the listing that passes
        // and the media fetch.
        QCOMPARE(f->google.driveRequests - before, throttled + 2); // the listing, tried again, and the media
    } catch (const DriveApiError &error) {
        QVERIFY2(!succeeds, error.what());
        QCOMPARE(error.status(), status);
        QVERIFY(error.busy());
        // A few tries, never a loop.
        QCOMPARE(f->google.driveRequests - before, CloudHttpTuning().attempts);
    }
    // Drive's refusals that no wait mends are reported at once.
    f->google.throttleNextDriveCalls = 0;
    // A 403 without a rate-limit reason is not busy.
    f->google.failNextDriveStatus = 403;
    const int refusedBefore = f->google.driveRequests;
    try {
        TaskRunner::run(f->drive->downloadBackup());
        QFAIL("a 403 without a rate limit passed");
    } catch (const DriveApiError &error) {
        QVERIFY(!error.busy());
    }
    // The plain 403 costs exactly one request.
    QCOMPARE(f->google.driveRequests - refusedBefore, 1);
}

void GoogleDriveTest::largeEnvelopesGoUpInResumableChunks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("cuts");
    QTest::addColumn<int>("endedSessions");
    QTest::addColumn<QString>("uploadType");
    // 1000 bytes is below the 300 KiB cutoff, so a new file goes up multipart and an existing one
    // by media update.
    QTest::newRow("a small envelope: one multipart upload") << 1000 << false << 0 << 0 << QStringLiteral("multipart");
    QTest::newRow("a small update: one media upload") << 1000 << true << 0 << 0 << QStringLiteral("media");
    // 700,000 bytes is above the cutoff. At 262,144 bytes a chunk, that makes three chunks: two
    // full ones and one of 175,712 bytes.
    QTest::newRow("a new file in three chunks") << 700 * 1000 << false << 0 << 0 << QStringLiteral("resumable");
    QTest::newRow("an update in three chunks") << 700 * 1000 << true << 0 << 0 << QStringLiteral("resumable");
    // Two chunks cut midway: each is resumed from the offset Drive reports holding.
    QTest::newRow("chunks cut halfway: resumed from what Drive holds")
        << 700 * 1000 << true << 2 << 0 << QStringLiteral("resumable");
    // One session ended by the fake: the upload starts a second one, so sessionsStarted becomes 2.
    QTest::newRow("the session ended: a new one") << 700 * 1000 << false << 0 << 1 << QStringLiteral("resumable");
}

void GoogleDriveTest::largeEnvelopesGoUpInResumableChunks()
{
    QFETCH(int, size);
    QFETCH(bool, existing);
    QFETCH(int, cuts);
    QFETCH(int, endedSessions);
    QFETCH(QString, uploadType);
    f->make();
    TaskRunner::run(f->drive->connect());
    if (existing)
        TaskRunner::run(f->drive->uploadBackup(QStringLiteral("old")));
    // Drops the upload type recorded by the "old" upload, so first() is this upload's.
    f->google.uploadTypes.clear();
    f->google.cutNextChunks = cuts;
    f->google.endNextSessions = endedSessions;
    // Builds ASCII text of exactly size characters, so its UTF-8 bytes number the same. From
    // "DATA:" (5), it appends "5," then "7,", and so on, until truncate trims the excess.
    QString envelope = QStringLiteral("DATA:");
    while (envelope.size() < size)
        envelope += QString::number(envelope.size()) + QLatin1Char(',');
    envelope.truncate(size);
    TransferProgress &progress = f->drive->transferProgress();
    int lastPercent = -1;
    bool backwards = false;
    // Watches only the uploading phase's percentages.
    connect(&progress, &TransferProgress::changed, this, [&] {
        if (progress.phase() != TransferProgress::Phase::uploading)
            return;
        // A resumed chunk may start again below what was sent, never below what Drive held.
        backwards = backwards || (cuts == 0 && endedSessions == 0 && progress.percent() < lastPercent);
        lastPercent = progress.percent();
    });
    TaskRunner::run(f->drive->uploadBackup(envelope));
    QCOMPARE(f->google.files.size(), 1);
    QCOMPARE(f->google.files.first().content, envelope.toUtf8());
    QCOMPARE(f->google.files.first().parent, QStringLiteral("appDataFolder"));
    QCOMPARE(f->google.uploadTypes.first(), uploadType);
    // A resumable upload starts one session plus one for each ended session. A simple one starts
    // none.
    QCOMPARE(f->google.sessionsStarted, uploadType == QLatin1String("resumable") ? 1 + endedSessions : 0);
    if (uploadType == QLatin1String("resumable"))
        QCOMPARE(lastPercent, 100);
    QVERIFY(!backwards);
    // When the upload returns, the progress is back to idle.
    QCOMPARE(progress.phase(), TransferProgress::Phase::idle);
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(envelope));
}

void GoogleDriveTest::listingFollowsEveryPage_data()
{
    QTest::addColumn<bool>("emptyFirstPage");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("an empty first page before the file") << true << 100;
    QTest::newRow("one file a page") << false << 1;
    QTest::newRow("an empty first page, then one file a page") << true << 1;
}

void GoogleDriveTest::listingFollowsEveryPage()
{
    QFETCH(bool, emptyFirstPage);
    QFETCH(int, pageSize);
    f->make();
    TaskRunner::run(f->drive->connect());
    // Three files of the same name in appDataFolder. The first is trashed, and the two live ones
    // hold "one" and "two".
    f->google.files = {
        {QStringLiteral("trashed"), QStringLiteral("drennvale_sync.enc"), QStringLiteral("appDataFolder"), true, "old"},
        {QStringLiteral("first"), QStringLiteral("drennvale_sync.enc"), QStringLiteral("appDataFolder"), false, "one"},
        {QStringLiteral("second"), QStringLiteral("drennvale_sync.enc"), QStringLiteral("appDataFolder"), false,
         "two"}};
    // emptyFirstPage makes the fake answer the first listing page with no files. pageSize sets how
    // many files each page carries.
    f->google.emptyFirstPage = emptyFirstPage;
    f->google.pageSize = pageSize;
    // The trashed copy is passed over, and the first live file is read, even when it sits on a
    // later page.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("one")));
    // The upload finds the same file: the cloud copy is replaced, not joined by a second one.
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("new")));
    // The upload rewrote "first" in place. None of the three files was added or removed.
    QCOMPARE(f->google.files.size(), 3);
    QCOMPARE(f->google.files.at(1).content, QByteArray("new"));
    // More than two listing requests show that the pages were followed.
    QVERIFY(f->google.listingRequests > 2);
}

void GoogleDriveTest::tokenEndedEarlyIsRenewedOnce()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("envelope")));
    // The token stops working long before its expiry: one refresh, and the request goes through.
    f->google.endAccessTokenEarly();
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    // The refused request leads to exactly one refresh, and the request is then sent again.
    QCOMPARE(f->google.refreshRequests, 1);
    QVERIFY(QTest::qWaitFor([&] {
        return f->keychain.entries().value(DesktopGoogleAuthService::kAccessTokenKey) == f->google.lastAccessToken;
    }));
    // A refresh the service refuses for good signs out.
    f->google.endAccessTokenEarly();
    // The fake now refuses the refresh for good.
    f->google.refuseRefresh = true;
    QVERIFY_THROWS_EXCEPTION(std::exception, TaskRunner::run(f->drive->downloadBackup()));
    // One more refresh attempt, with no loop of them, before the call fails.
    QCOMPARE(f->google.refreshRequests, 2);
    // That refusal signs out, after a queued step.
    QVERIFY(QTest::qWaitFor([&] { return !f->drive->isSignedIn(); }));
}

void GoogleDriveTest::savedSignInReadsWhatItCan()
{
    // An ID token without the e-mail: the address comes from Drive's "about".
    f->make();
    // The ID token now carries no e-mail, so the address has to be fetched from Drive.
    f->google.idTokenHasEmail = false;
    f->google.email = QStringLiteral("about@example.com");
    TaskRunner::run(f->drive->connect());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("about@example.com")));
    // Drive's "about" is asked exactly once during the sign-in.
    QCOMPARE(std::count_if(f->google.drivePaths.cbegin(), f->google.drivePaths.cend(),
                           [](const QByteArray &path) { return path.startsWith("/drive/v3/about"); }),
             1);
    // A saved expiry that cannot be read counts as ended: the first request refreshes.
    QVERIFY(QTest::qWaitFor([&] { return f->keychain.entries().contains(DesktopGoogleAuthService::kExpiresAtKey); }));
    // Overwrites the saved expiry with text that is not a time.
    TaskRunner::run(f->keychain.write(DesktopGoogleAuthService::kExpiresAtKey, QStringLiteral("not a time")));
    // A new run over that keychain: the sign-in is restored, and its token counts as ended.
    f->make();
    TaskRunner::run(f->drive->initialize());
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    // The download refreshes first, because the unreadable expiry counts as ended.
    QCOMPARE(f->google.refreshRequests, 1);
}

void GoogleDriveTest::trashedAndDuplicateFiles()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->google.files = {
        {QStringLiteral("trashed"), QStringLiteral("drennvale_sync.enc"), QStringLiteral("appDataFolder"), true, "old"},
        {QStringLiteral("first"), QStringLiteral("drennvale_sync.enc"), QStringLiteral("appDataFolder"), false, "one"},
        {QStringLiteral("second"), QStringLiteral("drennvale_sync.enc"), QStringLiteral("appDataFolder"), false,
         "two"}};
    // The trashed copy is skipped, and the first live file, "one", is read.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("one")));
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("new")));
    // Only the first live file is replaced. The duplicate "second" keeps "two".
    QCOMPARE(f->google.files.at(1).content, QByteArray("new"));
    QCOMPARE(f->google.files.at(2).content, QByteArray("two"));

    // Only a trashed copy: the next upload creates a new file.
    f->google.files = {{QStringLiteral("trashed"), QStringLiteral("drennvale_sync.enc"),
                        QStringLiteral("appDataFolder"), true, "old"}};
    // A trashed file alone counts as no backup.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("fresh")));
    // The new file is added beside the trashed one, which is left in place.
    QCOMPARE(f->google.files.size(), 2);
    QCOMPARE(f->google.files.at(1).content, QByteArray("fresh"));

    // A body that is not JSON fails the call, unretried.
    f->google.malformedDriveJson = true;
    // The malformed body fails the download with DriveApiError.
    QVERIFY_THROWS_EXCEPTION(DriveApiError, TaskRunner::run(f->drive->downloadBackup()));
}

// Token and listing answers are held to the small limit of such answers, the envelope's download
// to the envelope's own; an answer over its limit is a network failure; a wide one reads whole.
void GoogleDriveTest::answersAreReadWithinTheirLimits_data()
{
    QTest::addColumn<int>("envelopeBytes");
    QTest::addColumn<int>("tokenMembers");
    QTest::addColumn<int>("listingMembers");
    QTest::addColumn<bool>("signsIn");
    QTest::addColumn<bool>("downloads");
    // A 3 MiB envelope downloads whole, though it is far larger than the limit a token answer is
    // held to.
    QTest::newRow("an envelope larger than any token answer") << 3 * 1024 * 1024 << 0 << 0 << true << true;
    QTest::newRow("a token answer of 50,000 members") << 100 << 50000 << 0 << true << true;
    // 50,000 extra members fit within a token answer's limit, while 120,000 do not, and then the
    // sign-in fails.
    QTest::newRow("a token answer over its limit") << 100 << 120000 << 0 << false << false;
    QTest::newRow("a listing of 50,000 members") << 100 << 0 << 50000 << true << true;
    // An oversized listing leaves the sign-in intact but fails the download.
    QTest::newRow("a listing over its limit") << 100 << 0 << 120000 << true << false;
}

void GoogleDriveTest::answersAreReadWithinTheirLimits()
{
    QFETCH(int, envelopeBytes);
    QFETCH(int, tokenMembers);
    QFETCH(int, listingMembers);
    QFETCH(bool, signsIn);
    QFETCH(bool, downloads);
    // The envelope is envelopeBytes characters of 'e' after the five-character prefix.
    const QString envelope = QStringLiteral("DATA:") + QString(envelopeBytes, QLatin1Char('e'));
    f->make();
    // Set before connect, so the token exchange's answer carries the extra members.
    f->google.extraTokenMembers = tokenMembers;
    try {
        TaskRunner::run(f->drive->connect());
        QVERIFY(signsIn);
    } catch (const std::exception &error) {
        QVERIFY2(!signsIn, error.what());
        // A token answer over its limit fails as a network error, with the socket exception's
        // text, and leaves the service signed out.
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("SocketException: ")), error.what());
        QVERIFY(!f->drive->isSignedIn());
        return;
    }
    TaskRunner::run(f->drive->uploadBackup(envelope));
    // Set after the upload, so only the download's listing carries the extra members.
    f->google.extraListingMembers = listingMembers;
    try {
        QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(envelope));
        QVERIFY(downloads);
    } catch (const std::exception &error) {
        QVERIFY2(!downloads, error.what());
        // An oversized listing fails the download with text that starts with the socket
        // exception's name.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("SocketException: ")), error.what());
    }
}

// A core application without GUI, whose event loop carries the sockets, timers and queued steps
// the tests wait on.
QTEST_GUILESS_MAIN(GoogleDriveTest)
#include "tst_google_drive.moc"
