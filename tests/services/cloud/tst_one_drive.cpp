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
    void rejectedTokenIsRefreshedOnce();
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
            drive = std::make_unique<OneDriveService>(keychain, clock, clientId, *signIn,
                                                      OneDriveEndpoints{microsoft.identity(), microsoft.graph()},
                                                      std::chrono::milliseconds(requestMs));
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
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(text + QStringLiteral("2")));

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
