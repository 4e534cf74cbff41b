#include "core/crypto/Digest.h"
#include "core/crypto/StrictText.h"
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/DeepLinks.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/DeepLinkBrowserSignIn.h"
#include "services/cloud/OneDriveService.h"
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
    void init();
    void signInUploadDownloadAndSignOut();
    void savedSignInIsRestoredAndAnExpiredTokenRefreshed();
    void refusedRefreshSignsOut();
    void failedRefreshKeepsTheSignIn_data();
    void failedRefreshKeepsTheSignIn();
    void refreshAnswerWithoutARefreshTokenKeepsTheSavedOne();
    void rejectedTokenIsRefreshedOnce();
    void downloadFollowsOneRedirectOnlyToASecureAddress_data();
    void downloadFollowsOneRedirectOnlyToASecureAddress();
    void throttledTransfersWaitOnceAsAsked_data();
    void throttledTransfersWaitOnceAsAsked();
    void failuresAreReportedAsWhatTheyAre_data();
    void failuresAreReportedAsWhatTheyAre();
    void redirectWithAnotherStateEndsBeforeAnyTokenRequest();
    void redirectWithoutCodeEndsTheSignIn();
    void malformedTokenAnswerLeavesSignedOut();
    void unconfiguredBuildSendsNothing();

private:
    struct Fixture {
        FakeMicrosoftServer microsoft;
        InMemorySecureStore keychain;
        FakeClock clock;
        TestBrowser browser;
        BinaryMessenger messenger;
        DeepLinks links{&messenger};
        MethodChannel host{&messenger, QLatin1String(DeepLinks::kChannel)};
        std::unique_ptr<DeepLinkBrowserSignIn> signIn;
        std::unique_ptr<OneDriveService> drive;

        Fixture()
        {
            browser.onDeepLink = [this](const QUrl &url) {
                host.invokeMethod(QStringLiteral("openUrl"), url.toString(QUrl::FullyEncoded));
            };
        }
        void make(const QString &clientId = QStringLiteral("ms-client"), int requestMs = 5000)
        {
            drive.reset();
            signIn = std::make_unique<DeepLinkBrowserSignIn>(links, browser.opener(), std::chrono::milliseconds(20000));
            // "Retry-After" waits stay short here.
            drive = std::make_unique<OneDriveService>(
                keychain, clock, clientId, *signIn, OneDriveEndpoints{microsoft.identity(), microsoft.graph()},
                std::chrono::milliseconds(requestMs), std::chrono::milliseconds(20));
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
    QCOMPARE(StrictText::toBase64Url(Digest::sha256(verifier.toUtf8())), asked.value(QStringLiteral("code_challenge")));
    // A form body; the code with "+", "/" and "=" reached the token endpoint unchanged.
    QVERIFY(f->microsoft.lastTokenContentType.startsWith("application/x-www-form-urlencoded"));
    QCOMPARE(f->microsoft.lastTokenForm.value(QStringLiteral("code")), f->microsoft.code);

    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.org")));
    QCOMPARE(f->keychain.entries().value(OneDriveService::kAccessTokenKey), f->microsoft.lastAccessToken);
    QCOMPARE(f->keychain.entries().value(OneDriveService::kRefreshTokenKey), f->microsoft.refreshToken);
    QCOMPARE(f->keychain.entries().value(OneDriveService::kAccountLabelKey), QStringLiteral("user@example.org"));

    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    const QString text = QStringLiteral("DRENNVALE_V2:{\"data\":\"Ünïcødé ✓ +&=\"}");
    TaskRunner::run(f->drive->uploadBackup(text));
    QCOMPARE(f->microsoft.content, std::optional<QByteArray>(text.toUtf8()));
    TaskRunner::run(f->drive->uploadBackup(text + QStringLiteral("2")));
    // The content comes from the address Graph redirects to, fetched without the token.
    const int downloads = f->microsoft.downloadRequests;
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(text + QStringLiteral("2")));
    QCOMPARE(f->microsoft.downloadRequests, downloads + 1);
    QVERIFY(!f->microsoft.downloads().requests().constLast().headers.contains("authorization"));

    TaskRunner::run(f->drive->disconnect());
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>());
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
    const int opened = f->browser.opened();
    TaskRunner::run(f->drive->restoreSession());
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.org")));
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
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveSessionExpired));
    }
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>());

    // Nothing comes back on the next start either.
    f->make();
    TaskRunner::run(f->drive->restoreSession());
    QVERIFY(!f->drive->isSignedIn());
}

enum class TokenFailure { serverError, unavailable, connectionDropped };
Q_DECLARE_METATYPE(TokenFailure)

void OneDriveTest::failedRefreshKeepsTheSignIn_data()
{
    QTest::addColumn<TokenFailure>("failure");
    QTest::addColumn<QString>("prefix");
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
    const QMap<QString, QString> saved = f->keychain.entries();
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
    QTest::addColumn<QByteArray>("location"); // empty: the download host
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("outcome"); // the text, or the failure's start
    QTest::newRow("pre-authenticated address") << QByteArray() << QByteArray("stored") << QStringLiteral("stored");
    // Held to the envelope's own limit, not to the small one of token and metadata answers.
    const QByteArray large = "DATA:" + QByteArray(3 * 1024 * 1024, 'e');
    QTest::newRow("an envelope larger than any token answer") << QByteArray() << large << QString::fromLatin1(large);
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
        result = TaskRunner::run(f->drive->downloadBackup()).value_or(QString());
    } catch (const CloudStoreException &error) {
        result = QString::fromUtf8(error.what());
    }
    QVERIFY2(result.startsWith(outcome), qPrintable(result));
    QCOMPARE(f->microsoft.downloadRequests, location.isEmpty() ? 1 : 0);
    QVERIFY(f->drive->isSignedIn());
}

void OneDriveTest::throttledTransfersWaitOnceAsAsked_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("graph");     // throttled Graph calls in a row
    QTest::addColumn<int>("downloads"); // throttled download-host calls in a row
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QString>("failure"); // empty: succeeds
    QTest::newRow("upload throttled once") << true << 1 << 0 << QByteArray("1") << QString();
    QTest::newRow("upload throttled twice")
        << true << 2 << 0 << QByteArray("1") << QStringLiteral("OneDrive upload failed (429): ");
    QTest::newRow("download throttled once") << false << 1 << 0 << QByteArray("2") << QString();
    QTest::newRow("download address throttled once") << false << 0 << 1 << QByteArray("1") << QString();
    QTest::newRow("download throttled twice")
        << false << 2 << 0 << QByteArray("1") << QStringLiteral("OneDrive download failed (429): ");
    QTest::newRow("a wait beyond the cap is cut short") << false << 1 << 0 << QByteArray("86400") << QString();
    QTest::newRow("without Retry-After: reported at once")
        << true << 1 << 0 << QByteArray() << QStringLiteral("OneDrive upload failed (429): ");
}

void OneDriveTest::throttledTransfersWaitOnceAsAsked()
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
        // Never more than one more try.
        QCOMPARE(f->microsoft.graphRequests + f->microsoft.downloadRequests - before, retryAfter.isEmpty() ? 1 : 2);
    }
    QCOMPARE(f->microsoft.refreshRequests, 0);
}

void OneDriveTest::rejectedTokenIsRefreshedOnce()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = "stored";
    // The server stops honouring the token before its expiry: one refresh, one retry.
    f->microsoft.failNextGraphStatus = 401;
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("stored")));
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

    QTest::newRow("403 forbidden") << 403 << 0 << 0 << 0 << QStringLiteral("OneDrive download failed (403): ") << true;
    QTest::newRow("500 server error") << 500 << 0 << 0 << 0 << QStringLiteral("OneDrive download failed (500): ")
                                      << true;
    QTest::newRow("503 unavailable") << 503 << 0 << 0 << 0 << QStringLiteral("OneDrive download failed (503): ")
                                     << true;
    QTest::newRow("connection reset") << 0 << 1 << 0 << 0 << QStringLiteral("SocketException: ") << true;
    // The first half of the text must never come back as the whole of it.
    QTest::newRow("connection dropped halfway through the body")
        << 0 << 0 << 0 << 1 << QStringLiteral("SocketException: ") << true;
    QTest::newRow("no answer") << 0 << 0 << 1 << 0 << QStringLiteral("TimeoutException: ") << true;
}

void OneDriveTest::failuresAreReportedAsWhatTheyAre()
{
    QFETCH(int, status);
    QFETCH(int, resets);
    QFETCH(int, hangs);
    QFETCH(int, cuts);
    QFETCH(QString, prefix);
    QFETCH(bool, signedInAfter);

    f->make(QStringLiteral("ms-client"), 1500);
    TaskRunner::run(f->drive->connect());
    f->microsoft.content = "stored backup text";
    f->microsoft.failNextGraphStatus = status;
    f->microsoft.resetNextGraphCalls = resets;
    f->microsoft.hangNextGraphCalls = hangs;
    f->microsoft.cutNextGraphBodies = cuts;
    try {
        TaskRunner::run(f->drive->downloadBackup());
        QFAIL("the failure must be raised");
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith(prefix), qPrintable(message));
    }
    QCOMPARE(f->drive->isSignedIn(), signedInAfter);
    QCOMPARE(f->microsoft.refreshRequests, 0);
    // The next request goes through.
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("stored backup text")));
}

void OneDriveTest::redirectWithAnotherStateEndsBeforeAnyTokenRequest()
{
    f->make();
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
    f->microsoft.malformedTokenJson = true;
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("a token answer that is not JSON must fail the sign-in");
    } catch (const CloudStoreException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kOneDriveMissingAccessToken));
    }
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
}

void OneDriveTest::unconfiguredBuildSendsNothing()
{
    f->make(QString());
    QVERIFY(!f->drive->isConfigured());
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->connect()));
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->ensureAuthorized()));
    QCOMPARE(f->browser.opened(), 0);
    QVERIFY(f->microsoft.http().requests().isEmpty());
}

QTEST_GUILESS_MAIN(OneDriveTest)
#include "tst_one_drive.moc"
