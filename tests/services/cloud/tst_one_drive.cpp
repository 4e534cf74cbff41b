/*
 * Runs the OneDrive store end to end against a fake identity platform and Graph server. The tests
 * cover sign-in with PKCE and a state value, token saving, refresh and sign-out, simple and
 * session uploads, downloads through a redirect, and how throttling, dropped connections and
 * refused refreshes are reported. Each test gets a fresh Fixture from init(), then calls make() to
 * build the sign-in and the service on that fixture's server, keychain and clock. Tokens are aged
 * by advancing the fake clock rather than by waiting. The fake server's switches are set before a
 * call and its counters read after it, and a second make() stands for a new run that shares the
 * same keychain and server.
 */
#include "core/crypto/Digest.h"
#include "core/crypto/StrictText.h"
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/DeepLinks.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/DeepLinkBrowserSignIn.h"
#include "services/cloud/OneDriveService.h"
#include "services/cloud/TransferProgress.h"
#include "support/FakeClock.h"
#include "support/FakeMicrosoftServer.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"
#include "support/TestBrowser.h"

#include <QTest>
#include <QUrlQuery>
#include <memory>

// The OneDrive store against a fake Microsoft identity platform and Graph on 127.0.0.1. The test
// browser follows the consent address; the drennvale://onedrive-auth redirect reaches the
// program the way the host hands it over, through the deep-link channel.
class OneDriveTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init() before every test function, so no test sees the server switches, keychain
    // entries or clock of another.
    void init();
    void signInUploadDownloadAndSignOut();
    void savedSignInIsRestoredAndAnExpiredTokenRefreshed();
    void refusedRefreshSignsOut();
    // Each _data slot feeds rows to the test of the same name, which reads the columns back with
    // QFETCH and runs once per row.
    void failedRefreshKeepsTheSignIn_data();
    void failedRefreshKeepsTheSignIn();
    void refreshAnswerWithoutARefreshTokenKeepsTheSavedOne();
    void rejectedTokenIsRefreshedOnce();
    void largeEnvelopesGoUpInAnUploadSession_data();
    void largeEnvelopesGoUpInAnUploadSession();
    void signInThatMustBeRepeatedEndsTheTokens();
    void tokenIsRenewedShortlyBeforeItExpires_data();
    void tokenIsRenewedShortlyBeforeItExpires();
    void downloadFollowsOneRedirectOnlyToASecureAddress_data();
    void downloadFollowsOneRedirectOnlyToASecureAddress();
    void throttledTransfersAreTriedAgain_data();
    void throttledTransfersAreTriedAgain();
    void failuresAreReportedAsWhatTheyAre_data();
    void failuresAreReportedAsWhatTheyAre();
    void redirectWithAnotherStateEndsBeforeAnyTokenRequest();
    void redirectWithoutCodeEndsTheSignIn();
    void malformedTokenAnswerLeavesSignedOut();
    void unconfiguredBuildSendsNothing();

private:
    // Members are built in declaration order, so the messenger exists before links and host take
    // its address. They are destroyed in reverse, so drive goes before signIn and both go before
    // the server, keychain and clock they were given. Both pointers stay empty until make().
    struct Fixture {
        FakeMicrosoftServer microsoft;
        InMemorySecureStore keychain;
        FakeClock clock;
        TestBrowser browser;
        BinaryMessenger messenger;
        DeepLinks links{&messenger};
        // This channel plays the host's side of the deep-link channel, the same way the platform
        // delivers an opened address.
        MethodChannel host{&messenger, QLatin1String(DeepLinks::kChannel)};
        std::unique_ptr<DeepLinkBrowserSignIn> signIn;
        std::unique_ptr<OneDriveService> drive;
        // The first value, 400 * 1024 = 409600 bytes, is also copied to the fake in make(), so the
        // fake and the service agree on where simple uploads end and sessions begin.
        OneDriveUploadTuning uploads{400 * 1024, OneDriveUploadTuning::kFragmentUnit, 3, 5};

        Fixture()
        {
            // Every deep link the test browser reaches is pushed in as an openUrl call carrying
            // the fully encoded address. The service therefore receives the redirect only through
            // the deep-link path, never directly from the browser.
            browser.onDeepLink = [this](const QUrl &url) {
                host.invokeMethod(QStringLiteral("openUrl"), url.toString(QUrl::FullyEncoded));
            };
        }
        // This can be called again within one test to model a restart: the keychain, clock and
        // fake server keep their state, and only the sign-in and service are new. An empty
        // clientId gives an unconfigured build.
        void make(const QString &clientId = QStringLiteral("ms-client"), int requestMs = 5000)
        {
            // The old service is released before the sign-in it was handed by reference is
            // replaced.
            drive.reset();
            signIn = std::make_unique<DeepLinkBrowserSignIn>(links, browser.opener(), std::chrono::milliseconds(20000));
            // "Retry-After" waits stay short here.
            // Waits and silences of milliseconds; uploads over 400 KiB go through a session in
            // fragments of 320 KiB, and the fake refuses larger simple ones.
            CloudHttpTuning tuning;
            tuning.silenceLimit = std::chrono::milliseconds(300);
            tuning.backoffBase = std::chrono::milliseconds(1);
            tuning.backoffMax = std::chrono::milliseconds(4);
            // Copying the limit makes the fake refuse exactly those simple uploads that the
            // service should have sent through a session.
            microsoft.simpleUploadLimit = uploads.simpleUploadLimit;
            drive = std::make_unique<OneDriveService>(
                keychain, clock, clientId, *signIn, OneDriveEndpoints{microsoft.identity(), microsoft.graph()},
                std::chrono::milliseconds(requestMs), std::chrono::milliseconds(20), tuning, uploads);
        }
    };
    std::unique_ptr<Fixture> f;
};

void OneDriveTest::init()
{
    f = std::make_unique<Fixture>();
}

void OneDriveTest::signInUploadDownloadAndSignOut()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    QVERIFY(f->drive->isSignedIn());

    // The consent address asks for S256 and a state; the verifier sent later matches it.
    const auto &asked = f->microsoft.lastAuthorizeQuery;
    QCOMPARE(asked.value(QStringLiteral("client_id")), QStringLiteral("ms-client"));
    QCOMPARE(asked.value(QStringLiteral("redirect_uri")), QStringLiteral("drennvale://onedrive-auth"));
    QCOMPARE(asked.value(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    QVERIFY(asked.value(QStringLiteral("state")).size() >= 32);
    const QString verifier = f->microsoft.lastTokenForm.value(QStringLiteral("code_verifier"));
    QVERIFY(verifier.size() >= 43);
    // This is the PKCE check: base64url of the SHA-256 of the verifier sent to the token endpoint
    // must equal the challenge sent earlier to the authorize endpoint. The length check above
    // holds the verifier to at least 43 characters.
    QCOMPARE(StrictText::toBase64Url(Digest::sha256(verifier.toUtf8())), asked.value(QStringLiteral("code_challenge")));
    // A form body; the code with "+", "/" and "=" reached the token endpoint unchanged.
    QVERIFY(f->microsoft.lastTokenContentType.startsWith("application/x-www-form-urlencoded"));
    QCOMPARE(f->microsoft.lastTokenForm.value(QStringLiteral("code")), f->microsoft.code);

    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.org")));
    // After sign-in, the access token, refresh token and account label all sit in the secure store
    // under these keys. Later tests compare against the same keys.
    QCOMPARE(f->keychain.entries().value(OneDriveService::kAccessTokenKey), f->microsoft.lastAccessToken);
    QCOMPARE(f->keychain.entries().value(OneDriveService::kRefreshTokenKey), f->microsoft.refreshToken);
    QCOMPARE(f->keychain.entries().value(OneDriveService::kAccountLabelKey), QStringLiteral("user@example.org"));

    // Before any upload the store holds nothing, and the download returns an empty optional rather
    // than failing.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    // The non-ASCII letters and the '+', '&' and '=' signs check that the envelope is stored as
    // its plain UTF-8 bytes, compared byte for byte below.
    const QString text = QStringLiteral("DRENNVALE_V2:{\"data\":\"Ünïcødé ✓ +&=\"}");
    TaskRunner::run(f->drive->uploadBackup(text));
    QCOMPARE(f->microsoft.content, std::optional<QByteArray>(text.toUtf8()));
    // A second upload replaces the first, so the download below must return this newer text.
    TaskRunner::run(f->drive->uploadBackup(text + QStringLiteral("2")));
    // The content comes from the address Graph redirects to, fetched without the token.
    const int downloads = f->microsoft.downloadRequests;
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(text + QStringLiteral("2")));
    // Exactly one request reached the download host for this download.
    QCOMPARE(f->microsoft.downloadRequests, downloads + 1);
    // The bearer token stays with Graph; the redirect target gets a request without an
    // authorization header.
    QVERIFY(!f->microsoft.downloads().requests().constLast().headers.contains("authorization"));

    TaskRunner::run(f->drive->disconnect());
    QVERIFY(!f->drive->isSignedIn());
    // Sign-out empties the whole store, including the account label, not only the tokens.
    QVERIFY(f->keychain.entries().isEmpty());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>());
    // Once signed out, a download throws instead of returning an empty result.
    QVERIFY_THROWS_EXCEPTION(CloudStoreException, TaskRunner::run(f->drive->downloadBackup()));
}

void OneDriveTest::savedSignInIsRestoredAndAnExpiredTokenRefreshed()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("envelope")));
    const QString firstToken = f->microsoft.lastAccessToken;

    // A new run: the saved sign-in comes back without a browser; an hour later the token is
    // renewed before the request and saved again.
    f->make();
    // The browser count taken here is compared at the end to show that neither restoring nor
    // refreshing opened the browser.
    const int opened = f->browser.opened();
    TaskRunner::run(f->drive->restoreSession());
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.org")));
    // 3601 * 1000 ms is an hour and one second, past the token's lifetime as the comment above
    // gives it.
    f->clock.advance(3601 * 1000);
    TaskRunner::run(f->drive->ensureAuthorized());
    QCOMPARE(f->microsoft.refreshRequests, 1);
    // The refresh token with "+", "/" and "=" went back as it was issued.
    QCOMPARE(f->microsoft.lastTokenForm.value(QStringLiteral("refresh_token")), f->microsoft.refreshToken);
    QVERIFY(f->microsoft.lastAccessToken != firstToken);
    QCOMPARE(f->keychain.entries().value(OneDriveService::kAccessTokenKey), f->microsoft.lastAccessToken);
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    QCOMPARE(f->browser.opened(), opened);

    // A token still fresh is not renewed.
    TaskRunner::run(f->drive->ensureAuthorized());
    QCOMPARE(f->microsoft.refreshRequests, 1);
}

void OneDriveTest::refusedRefreshSignsOut()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.refuseRefresh = true;
    f->clock.advance(3601 * 1000);
    try {
        TaskRunner::run(f->drive->ensureAuthorized());
        QFAIL("an expired sign-in whose refresh is refused must not pass");
    } catch (const CloudStoreException &error) {
        // The message is compared exactly against the fixed constant, not by prefix, so callers
        // can tell an expired sign-in apart from other failures.
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveSessionExpired));
    }
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>());

    // Nothing comes back on the next start either.
    f->make();
    // The refused refresh cleared the keychain, so a restart has nothing to restore.
    TaskRunner::run(f->drive->restoreSession());
    QVERIFY(!f->drive->isSignedIn());
}

// These are the kinds of refresh failure the fake can produce. Q_DECLARE_METATYPE lets the enum
// serve as a QTest column type.
enum class TokenFailure { serverError, unavailable, connectionDropped };
Q_DECLARE_METATYPE(TokenFailure)

void OneDriveTest::failedRefreshKeepsTheSignIn_data()
{
    QTest::addColumn<TokenFailure>("failure");
    QTest::addColumn<QString>("prefix");
    // Status failures carry the HTTP code in the message, while a dropped connection surfaces as
    // the socket error's own text.
    QTest::newRow("500") << TokenFailure::serverError << QStringLiteral("OneDrive token refresh failed (500): ");
    QTest::newRow("503") << TokenFailure::unavailable << QStringLiteral("OneDrive token refresh failed (503): ");
    QTest::newRow("connection dropped") << TokenFailure::connectionDropped << QStringLiteral("SocketException: ");
}

void OneDriveTest::failedRefreshKeepsTheSignIn()
{
    QFETCH(TokenFailure, failure);
    QFETCH(QString, prefix);
    f->make();
    TaskRunner::run(f->drive->connect());
    // This snapshot is taken before the failure; a transient refresh failure must leave the saved
    // entries identical.
    const QMap<QString, QString> saved = f->keychain.entries();
    // A dropped connection is made with resetNextTokenCalls. The other two rows make the next
    // token call answer 500 or 503.
    if (failure == TokenFailure::connectionDropped)
        f->microsoft.resetNextTokenCalls = 1;
    else
        f->microsoft.failNextTokenStatus = failure == TokenFailure::serverError ? 500 : 503;
    f->clock.advance(3601 * 1000);
    // The failure is reported as what it is, not as an expired sign-in.
    try {
        TaskRunner::run(f->drive->ensureAuthorized());
        QFAIL("a failed refresh must be reported");
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith(prefix), qPrintable(message));
    }
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(f->keychain.entries(), saved);
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.org")));
    // The next attempt renews the token.
    TaskRunner::run(f->drive->ensureAuthorized());
    QVERIFY(f->keychain.entries().value(OneDriveService::kAccessTokenKey) == f->microsoft.lastAccessToken);
}

void OneDriveTest::refreshAnswerWithoutARefreshTokenKeepsTheSavedOne()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.refreshWithoutNewRefreshToken = true;
    // Each round moves the clock past the lifetime again, so each ensureAuthorized makes exactly
    // one refresh: one request after round 1, two after round 2. The same refresh token is sent
    // and kept every time.
    for (int round = 1; round <= 2; ++round) {
        f->clock.advance(3601 * 1000);
        TaskRunner::run(f->drive->ensureAuthorized());
        QCOMPARE(f->microsoft.refreshRequests, round);
        QCOMPARE(f->microsoft.lastTokenForm.value(QStringLiteral("refresh_token")), f->microsoft.refreshToken);
        QCOMPARE(f->keychain.entries().value(OneDriveService::kRefreshTokenKey), f->microsoft.refreshToken);
        QCOMPARE(f->keychain.entries().value(OneDriveService::kAccessTokenKey), f->microsoft.lastAccessToken);
    }
    // A new run finds the saved refresh token.
    f->make();
    TaskRunner::run(f->drive->restoreSession());
    QVERIFY(f->drive->isSignedIn());
}

void OneDriveTest::downloadFollowsOneRedirectOnlyToASecureAddress_data()
{
    // An empty location leaves the fake's own download host as the redirect target. A set one
    // makes Graph redirect there instead.
    QTest::addColumn<QByteArray>("location"); // empty: the download host
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("outcome"); // the text, or the failure's start
    QTest::newRow("pre-authenticated address") << QByteArray() << QByteArray("stored") << QStringLiteral("stored");
    // Held to the envelope's own limit, not to the small one of token and metadata answers.
    const QByteArray large = "DATA:" + QByteArray(3 * 1024 * 1024, 'e');
    QTest::newRow("an envelope larger than any token answer") << QByteArray() << large << QString::fromLatin1(large);
    // Both refused targets fail with Graph's own 302 status in the message, and the download host
    // is never called.
    QTest::newRow("plain http off this machine")
        << QByteArray("http://files.example.com/y4m/abc") << QByteArray("stored")
        << QStringLiteral("OneDrive download failed (302): ");
    QTest::newRow("another scheme") << QByteArray("ftp://127.0.0.1/y4m/abc") << QByteArray("stored")
                                    << QStringLiteral("OneDrive download failed (302): ");
}

void OneDriveTest::downloadFollowsOneRedirectOnlyToASecureAddress()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, content);
    QFETCH(QString, outcome);
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = content;
    if (!location.isEmpty())
        f->microsoft.downloadLocation = location;
    QString result;
    try {
        // value_or turns an empty result into an empty string. That string starts with no row's
        // outcome, so a missing envelope fails the check.
        result = TaskRunner::run(f->drive->downloadBackup()).value_or(QString());
    } catch (const CloudStoreException &error) {
        result = QString::fromUtf8(error.what());
    }
    QVERIFY2(result.startsWith(outcome), qPrintable(result));
    // The download host gets one request when the redirect is accepted and none when it is
    // refused.
    QCOMPARE(f->microsoft.downloadRequests, location.isEmpty() ? 1 : 0);
    // A refused redirect is reported but does not end the sign-in.
    QVERIFY(f->drive->isSignedIn());
}

void OneDriveTest::throttledTransfersAreTriedAgain_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("graph");     // throttled Graph calls in a row
    QTest::addColumn<int>("downloads"); // throttled download-host calls in a row
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QString>("failure"); // empty: succeeds
    QTest::newRow("upload throttled once") << true << 1 << 0 << QByteArray("1") << QString();
    QTest::newRow("upload throttled twice") << true << 2 << 0 << QByteArray("1") << QString();
    QTest::newRow("download throttled once") << false << 1 << 0 << QByteArray("2") << QString();
    QTest::newRow("download address throttled once") << false << 0 << 1 << QByteArray("1") << QString();
    QTest::newRow("download throttled twice") << false << 2 << 0 << QByteArray("1") << QString();
    // A Retry-After of 86400 seconds is a full day. This row can only finish if the service caps
    // the wait.
    QTest::newRow("a wait beyond the cap is cut short") << false << 1 << 0 << QByteArray("86400") << QString();
    QTest::newRow("without Retry-After: the backoff") << true << 2 << 0 << QByteArray() << QString();
    // Twenty throttled calls outlast every try the service makes, so the failure must be reported
    // rather than swallowed.
    QTest::newRow("throttled on every try: reported")
        << true << 20 << 0 << QByteArray() << QStringLiteral("OneDrive upload failed (429): ");
    QTest::newRow("download throttled on every try: reported")
        << false << 20 << 0 << QByteArray("1") << QStringLiteral("OneDrive download failed (429): ");
}

void OneDriveTest::throttledTransfersAreTriedAgain()
{
    QFETCH(bool, upload);
    QFETCH(int, graph);
    QFETCH(int, downloads);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, failure);
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = "stored";
    f->microsoft.throttleNextGraphCalls = graph;
    f->microsoft.throttleNextDownloads = downloads;
    f->microsoft.retryAfter = retryAfter;
    // This baseline counts requests to both hosts, so the failure rows can count exactly the tries
    // this one transfer made.
    const int before = f->microsoft.graphRequests + f->microsoft.downloadRequests;
    QString outcome;
    try {
        if (upload)
            TaskRunner::run(f->drive->uploadBackup(QStringLiteral("new")));
        else
            outcome = TaskRunner::run(f->drive->downloadBackup()).value_or(QString());
    } catch (const CloudStoreException &error) {
        outcome = QString::fromUtf8(error.what());
    }
    if (failure.isEmpty()) {
        QCOMPARE(outcome, upload ? QString() : QStringLiteral("stored"));
        QCOMPARE(f->microsoft.content, std::optional<QByteArray>(upload ? "new" : "stored"));
    } else {
        QVERIFY2(outcome.startsWith(failure), qPrintable(outcome));
        // A few tries, never a loop.
        QCOMPARE(f->microsoft.graphRequests + f->microsoft.downloadRequests - before, CloudHttpTuning().attempts);
    }
    // Throttling never leads to a token refresh.
    QCOMPARE(f->microsoft.refreshRequests, 0);
}

void OneDriveTest::largeEnvelopesGoUpInAnUploadSession_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cuts");
    QTest::addColumn<int>("endedSessions");
    QTest::addColumn<bool>("session");
    QTest::newRow("a small envelope: one simple upload") << 1000 << 0 << 0 << false;
    // 800000 bytes is above the 409600-byte simple limit. With 320 KiB (327680-byte) fragments,
    // two cover 655360 bytes and a third carries the rest, so three fragments are needed.
    QTest::newRow("three fragments") << 800 * 1000 << 0 << 0 << true;
    QTest::newRow("fragments cut halfway: resumed where the session asks") << 800 * 1000 << 2 << 0 << true;
    QTest::newRow("the session ended: a new one") << 800 * 1000 << 0 << 1 << true;
}

void OneDriveTest::largeEnvelopesGoUpInAnUploadSession()
{
    QFETCH(int, size);
    QFETCH(int, cuts);
    QFETCH(int, endedSessions);
    QFETCH(bool, session);
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.cutNextFragments = cuts;
    f->microsoft.endNextSessions = endedSessions;
    // The loop fills the text with running offsets, so a misplaced or repeated fragment would
    // change the content. Being ASCII, its UTF-8 length equals size exactly after truncation.
    QString envelope = QStringLiteral("DATA:");
    while (envelope.size() < size)
        envelope += QString::number(envelope.size()) + QLatin1Char(',');
    envelope.truncate(size);
    int lastPercent = 0;
    // Only the uploading phase is recorded. The last value seen must be 100, and the phase must be
    // idle once the upload returns.
    connect(&f->drive->transferProgress(), &TransferProgress::changed, this, [&] {
        if (f->drive->transferProgress().phase() == TransferProgress::Phase::uploading)
            lastPercent = f->drive->transferProgress().percent();
    });
    TaskRunner::run(f->drive->uploadBackup(envelope));
    QCOMPARE(f->microsoft.content, std::optional<QByteArray>(envelope.toUtf8()));
    // Each session the fake ended must be replaced by a new one rather than resumed, so sessions
    // started is one plus the ended count.
    QCOMPARE(f->microsoft.sessionsStarted, session ? 1 + endedSessions : 0);
    QCOMPARE(f->microsoft.simpleUploads, session ? 0 : 1);
    if (session)
        QVERIFY(f->microsoft.fragmentRequests >= 3);
    QCOMPARE(lastPercent, 100);
    QCOMPARE(f->drive->transferProgress().phase(), TransferProgress::Phase::idle);
    // Downloading gives back the exact text, which shows the fragments were joined in order.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(envelope));
}

void OneDriveTest::signInThatMustBeRepeatedEndsTheTokens()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = "stored";
    // Multi-factor or conditional access: the refresh is refused with "interaction_required".
    f->microsoft.refreshNeedsInteraction = true;
    // Moving the clock by exactly expiresIn seconds leaves zero seconds, inside the renewal
    // margin, so a refresh is attempted.
    f->clock.advance(qint64(f->microsoft.expiresIn) * 1000);
    try {
        TaskRunner::run(f->drive->ensureAuthorized());
        QFAIL("a refresh that needs the user passed");
    } catch (const CloudStoreException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveSignInAgain));
    }
    // signInRequired is a separate flag from isSignedIn. It stays set until the user goes through
    // the browser sign-in again.
    QVERIFY(f->drive->signInRequired());
    QVERIFY(!f->drive->isSignedIn());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>());
    QVERIFY(f->keychain.entries().isEmpty());
    // Signing in again ends the request.
    TaskRunner::run(f->drive->connect());
    QVERIFY(!f->drive->signInRequired());
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("stored")));

    // The same answer to the refresh after a 401.
    f->microsoft.refreshNeedsInteraction = true;
    // This makes Graph reject the current token. The download's 401 then triggers a refresh that
    // meets the same interaction_required refusal.
    f->microsoft.endAccessTokenEarly();
    QVERIFY_THROWS_EXCEPTION(CloudStoreException, TaskRunner::run(f->drive->downloadBackup()));
    QVERIFY(f->drive->signInRequired());
}

void OneDriveTest::tokenIsRenewedShortlyBeforeItExpires_data()
{
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<int>("refreshes");
    // The boundary is at 120 seconds: 120 left keeps the token and 119 renews it.
    QTest::newRow("200 seconds left: kept") << 200 << 0;
    QTest::newRow("120 seconds left: kept") << 120 << 0;
    QTest::newRow("119 seconds left: renewed") << 119 << 1;
    QTest::newRow("100 seconds left: renewed") << 100 << 1;
    QTest::newRow("expired: renewed") << -1 << 1;
}

void OneDriveTest::tokenIsRenewedShortlyBeforeItExpires()
{
    QFETCH(int, secondsLeft);
    QFETCH(int, refreshes);
    f->make();
    TaskRunner::run(f->drive->connect());
    // The clock moves to secondsLeft before the end of the lifetime. For example, 119 leaves 119
    // seconds, and -1 puts it one second past expiry.
    f->clock.advance(qint64(f->microsoft.expiresIn - secondsLeft) * 1000);
    TaskRunner::run(f->drive->ensureAuthorized());
    QCOMPARE(f->microsoft.refreshRequests, refreshes);
    // The refresh names the scope again, as the identity platform requires.
    if (refreshes)
        QCOMPARE(f->microsoft.lastTokenForm.value(QStringLiteral("scope")), OneDriveService::kScopes);
}

void OneDriveTest::rejectedTokenIsRefreshedOnce()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = "stored";
    // The server stops honouring the token before its expiry: one refresh, one retry.
    f->microsoft.failNextGraphStatus = 401;
    // The 401 is answered with a single refresh and a single retry, and the retry returns the
    // content.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("stored")));
    // A count of exactly one shows the service did not loop on refreshes.
    QCOMPARE(f->microsoft.refreshRequests, 1);
    QVERIFY(f->drive->isSignedIn());
}

void OneDriveTest::failuresAreReportedAsWhatTheyAre_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("resets");
    QTest::addColumn<int>("hangs");
    QTest::addColumn<int>("cuts");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("signedInAfter");

    // A passing failure is tried again (a GET changes nothing); one on every try is reported as
    // what it is.
    QTest::newRow("403 forbidden") << 403 << 0 << 0 << 0 << QStringLiteral("OneDrive download failed (403): ") << true;
    QTest::newRow("500 on every try") << 500 << 0 << 0 << 0 << QStringLiteral("OneDrive download failed (500): ")
                                      << true;
    QTest::newRow("503 on every try") << 503 << 0 << 0 << 0 << QStringLiteral("OneDrive download failed (503): ")
                                      << true;
    QTest::newRow("connection reset on every try") << 0 << 3 << 0 << 0 << QStringLiteral("SocketException: ") << true;
    // The first half of the text must never come back as the whole of it.
    QTest::newRow("connection dropped halfway through the body, on every try")
        << 0 << 0 << 0 << 3 << QStringLiteral("SocketException: ") << true;
    QTest::newRow("no answer on every try") << 0 << 0 << 3 << 0 << QStringLiteral("TimeoutException: ") << true;
    QTest::newRow("503 once") << 503 << 0 << 0 << 0 << QString() << true;
    QTest::newRow("connection reset once") << 0 << 1 << 0 << 0 << QString() << true;
    QTest::newRow("connection dropped halfway once") << 0 << 0 << 0 << 1 << QString() << true;
    QTest::newRow("no answer once") << 0 << 0 << 1 << 0 << QString() << true;
}

void OneDriveTest::failuresAreReportedAsWhatTheyAre()
{
    QFETCH(int, status);
    QFETCH(int, resets);
    QFETCH(int, hangs);
    QFETCH(int, cuts);
    QFETCH(QString, prefix);
    QFETCH(bool, signedInAfter);

    // requestMs drops from the default 5000 to 1500 here, in the one test whose rows leave calls
    // unanswered.
    f->make(QStringLiteral("ms-client"), 1500);
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = "stored backup text";
    // The data tag picks the length of the throttle. 'every try' in the row name makes it 20 calls
    // instead of 1.
    const bool everyTry = QByteArray(QTest::currentDataTag()).contains("every try");
    if (status == 403) {
        f->microsoft.failNextGraphStatus = status;
    } else if (status) {
        // Statuses other than 403 go through the throttle switch, with no Retry-After sent.
        f->microsoft.throttleStatus = status;
        f->microsoft.retryAfter = QByteArray();
        f->microsoft.throttleNextGraphCalls = everyTry ? 20 : 1;
    }
    f->microsoft.resetNextGraphCalls = resets;
    f->microsoft.hangNextGraphCalls = hangs;
    f->microsoft.cutNextGraphBodies = cuts;
    try {
        const std::optional<QString> text = TaskRunner::run(f->drive->downloadBackup());
        QVERIFY2(prefix.isEmpty(), "the failure must be raised");
        QCOMPARE(text, std::optional<QString>(QStringLiteral("stored backup text")));
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(!prefix.isEmpty() && message.startsWith(prefix), qPrintable(message));
    }
    // After the 'every try' rows some throttled calls are left over. Clearing them lets the final
    // download go through.
    f->microsoft.throttleNextGraphCalls = 0;
    QCOMPARE(f->drive->isSignedIn(), signedInAfter);
    // None of these failures may lead to a token refresh; in this file only a 401 or an aged token
    // does.
    QCOMPARE(f->microsoft.refreshRequests, 0);
    // The next request goes through.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("stored backup text")));
}

void OneDriveTest::redirectWithAnotherStateEndsBeforeAnyTokenRequest()
{
    f->make();
    // Only the redirect back to the app's own scheme is changed. The consent address on the way to
    // the fake is left as it is.
    f->browser.rewrite = [](const QUrl &url) {
        if (url.scheme() != QLatin1String("drennvale"))
            return url;
        QUrl tampered = url;
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        tampered.setQuery(query);
        return tampered;
    };
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("a redirect with another state must end the sign-in");
    } catch (const CloudStoreException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveStateMismatch));
    }
    // No token request was made, which shows the state is checked before the code is exchanged.
    QCOMPARE(f->microsoft.tokenRequests, 0);
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
}

void OneDriveTest::redirectWithoutCodeEndsTheSignIn()
{
    f->make();
    // The user declined: the platform returns the state and an error, no code.
    f->browser.rewrite = [](const QUrl &url) {
        if (url.scheme() != QLatin1String("drennvale"))
            return url;
        QUrl declined = url;
        QUrlQuery query(url);
        // The state is left intact, so the sign-in ends over the missing code and not over a state
        // mismatch.
        query.removeAllQueryItems(QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        declined.setQuery(query);
        return declined;
    };
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("a redirect without a code must end the sign-in");
    } catch (const CloudStoreException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveNoCode));
    }
    QCOMPARE(f->microsoft.tokenRequests, 0);
    QVERIFY(!f->drive->isSignedIn());
}

void OneDriveTest::malformedTokenAnswerLeavesSignedOut()
{
    f->make();
    // With this switch the token endpoint returns a body that is not JSON.
    f->microsoft.malformedTokenJson = true;
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("a token answer that is not JSON must fail the sign-in");
    } catch (const CloudStoreException &error) {
        // An unreadable answer is reported as a missing access token, and nothing is saved.
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveMissingAccessToken));
    }
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
}

void OneDriveTest::unconfiguredBuildSendsNothing()
{
    // An empty client id makes the build unconfigured.
    f->make(QString());
    QVERIFY(!f->drive->isConfigured());
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->connect()));
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->ensureAuthorized()));
    // Neither connect nor ensureAuthorized reaches the browser or the fake server.
    QCOMPARE(f->browser.opened(), 0);
    QVERIFY(f->microsoft.http().requests().isEmpty());
}

// The test runs without a GUI application object. The moc include supplies the meta-object code
// that Q_OBJECT in this .cpp file needs.
QTEST_GUILESS_MAIN(OneDriveTest)
#include "tst_one_drive.moc"
