#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/DesktopGoogleAuthService.h"
#include "services/cloud/GoogleDriveClient.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/OAuthLoopbackListener.h"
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
#include <memory>

// The desktop Google sign-in and the Drive store against a fake Google on 127.0.0.1, with a
// browser that follows the consent address.
class GoogleDriveTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void signInUploadDownloadAndSignOut();
    void savedSignInIsRestoredAndAnExpiredTokenRefreshed();
    void refusedRefreshSignsOut();
    void tokensOfAnotherClientIdAreDropped();
    void callbackWithAnotherStateEndsBeforeAnyTokenRequest();
    void consentLimitEndsTheFlowAndFreesThePort();
    void listenerAnswersASecondCallbackAndIgnoresIt();
    void unconfiguredBuildSendsNothing();
    void transientFailuresAreRetriedOthersAreNot_data();
    void transientFailuresAreRetriedOthersAreNot();
    void trashedAndDuplicateFiles();

private:
    struct Fixture {
        FakeGoogleServer google;
        InMemorySecureStore keychain;
        FakeClock clock;
        TestBrowser browser;
        quint16 port = 0;
        std::unique_ptr<DesktopGoogleAuthService> auth;
        std::unique_ptr<GoogleDriveService> drive;

        Fixture() { port = freePort(); }
        void make(const QString &clientId = QStringLiteral("client-1"), int consentMs = 20000)
        {
            DesktopGoogleAuthService::Options options;
            options.endpoints = {google.authorization(), google.token(), google.apis()};
            options.port = port;
            options.consentLimit = std::chrono::milliseconds(consentMs);
            options.requestLimit = std::chrono::milliseconds(5000);
            drive.reset();
            auth = std::make_unique<DesktopGoogleAuthService>(keychain, clock, clientId, browser.opener(), options);
            drive = std::make_unique<GoogleDriveService>(*auth, google.apis().toString(), 5);
        }
        static quint16 freePort()
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            return probe.serverPort();
        }
        bool portIsFree() const
        {
            QTcpServer probe;
            return probe.listen(QHostAddress::LocalHost, port);
        }
    };
    std::unique_ptr<Fixture> f;
};

void GoogleDriveTest::init()
{
    f = std::make_unique<Fixture>();
}

void GoogleDriveTest::signInUploadDownloadAndSignOut()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    QVERIFY(f->drive->isSignedIn());
    QVERIFY(f->portIsFree());
    // The code holds "+", "/" and "=": it reached the token endpoint unchanged.
    QCOMPARE(f->google.lastTokenForm.value(QStringLiteral("code")), f->google.code);
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.com")));
    QCOMPARE(f->keychain.entries().value(DesktopGoogleAuthService::kRefreshTokenKey),
             QStringLiteral("refresh+token/1"));
    QCOMPARE(f->keychain.entries().value(DesktopGoogleAuthService::kClientIdKey), QStringLiteral("client-1"));

    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    const QString text = QStringLiteral("DRENNVALE_V2:{\"data\":\"Ünïcødé ✓\"}");
    TaskRunner::run(f->drive->uploadBackup(text));
    QCOMPARE(f->google.files.size(), 1);
    QCOMPARE(f->google.files.first().parent, QStringLiteral("appDataFolder"));
    TaskRunner::run(f->drive->uploadBackup(text + QStringLiteral("2")));
    QCOMPARE(f->google.files.size(), 1);
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(text + QStringLiteral("2")));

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
    const int opened = f->browser.opened();
    f->clock.advance(3601 * 1000);
    TaskRunner::run(f->drive->initialize());
    QVERIFY(f->drive->isSignedIn());
    QCOMPARE(f->drive->currentUserNotifier().value(), std::optional<QString>(QStringLiteral("user@example.com")));
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));
    QCOMPARE(f->google.refreshRequests, 1);
    QCOMPARE(f->browser.opened(), opened);
    QVERIFY(f->google.lastAccessToken != firstToken);
    QVERIFY(QTest::qWaitFor([&] {
        return f->keychain.entries().value(DesktopGoogleAuthService::kAccessTokenKey) == f->google.lastAccessToken;
    }));
}

void GoogleDriveTest::refusedRefreshSignsOut()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->google.refuseRefresh = true;
    f->clock.advance(3601 * 1000);
    QVERIFY_THROWS_EXCEPTION(CloudStoreException, TaskRunner::run(f->drive->downloadBackup()));
    QVERIFY(QTest::qWaitFor([&] { return !f->drive->isSignedIn(); }));
    QVERIFY(QTest::qWaitFor([&] { return f->keychain.entries().isEmpty(); }));
    try {
        TaskRunner::run(f->drive->ensureAuthorized());
        QFAIL("ensureAuthorized passed while signed out");
    } catch (const CloudStoreException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kGoogleNotConnected));
    }
}

void GoogleDriveTest::tokensOfAnotherClientIdAreDropped()
{
    f->make();
    TaskRunner::run(f->drive->connect());
    f->make(QStringLiteral("client-2"));
    LogRecorder log;
    TaskRunner::run(f->drive->initialize());
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(f->keychain.entries().isEmpty());
    QVERIFY(log.contains(QStringLiteral("DesktopGoogleAuthService: Client ID mismatch (client-1 vs client-2)")));
}

void GoogleDriveTest::callbackWithAnotherStateEndsBeforeAnyTokenRequest()
{
    f->make();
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
    try {
        TaskRunner::run(f->drive->connect());
        QFAIL("a forged state was accepted");
    } catch (const CloudStoreException &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromLatin1(CloudStoreErrors::kGoogleStateMismatch));
    }
    QCOMPARE(f->google.tokenRequests, 0);
    QVERIFY(!f->drive->isSignedIn());
    QVERIFY(!f->auth->isConnecting());
    QVERIFY(f->portIsFree());
}

void GoogleDriveTest::consentLimitEndsTheFlowAndFreesThePort()
{
    f->make(QStringLiteral("client-1"), 300);
    // A browser that never comes back.
    f->auth = std::make_unique<DesktopGoogleAuthService>(
        f->keychain, f->clock, QStringLiteral("client-1"), [](const QUrl &) { return true; },
        DesktopGoogleAuthService::Options{{f->google.authorization(), f->google.token(), f->google.apis()},
                                          f->port,
                                          std::chrono::milliseconds(300),
                                          std::chrono::milliseconds(5000)});
    try {
        TaskRunner::run(f->auth->connect(QString()));
        QFAIL("the consent wait did not end");
    } catch (const CloudNetworkError &error) {
        QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("TimeoutException: ")));
    }
    QVERIFY(f->portIsFree());
    QVERIFY(!f->auth->isConnecting());

    // A browser that cannot be opened.
    auto refused = std::make_unique<DesktopGoogleAuthService>(
        f->keychain, f->clock, QStringLiteral("client-1"), [](const QUrl &) { return false; },
        DesktopGoogleAuthService::Options{{f->google.authorization(), f->google.token(), f->google.apis()},
                                          f->port,
                                          std::chrono::milliseconds(300),
                                          std::chrono::milliseconds(5000)});
    try {
        TaskRunner::run(refused->connect(QString()));
        QFAIL("connect passed without a browser");
    } catch (const CloudStoreException &error) {
        QVERIFY(QString::fromUtf8(error.what()).startsWith(QLatin1String(CloudStoreErrors::kGoogleLaunchBrowser)));
    }
    QVERIFY(f->portIsFree());
    QVERIFY(!refused->isConnecting());
}

void GoogleDriveTest::listenerAnswersASecondCallbackAndIgnoresIt()
{
    OAuthLoopbackListener listener;
    QVERIFY(listener.listen(0));
    int callbacks = 0;
    connect(&listener, &OAuthLoopbackListener::callbackReceived, this, [&] { ++callbacks; });
    TestBrowser browser;
    const QUrl callback(QStringLiteral("http://127.0.0.1:%1/?code=a&state=b").arg(listener.port()));
    browser.follow(callback);
    QVERIFY(QTest::qWaitFor([&] { return callbacks == 1 && !browser.lastPage().isEmpty(); }));
    browser.follow(callback);
    QVERIFY(QTest::qWaitFor([&] { return browser.lastPage().contains("already been handled"); }));
    QCOMPARE(callbacks, 1);
    listener.close();
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, listener.port()));
}

void GoogleDriveTest::unconfiguredBuildSendsNothing()
{
    f->make(QString());
    QVERIFY(!f->drive->isConfigured());
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->connect()));
    QVERIFY_THROWS_EXCEPTION(CloudNotConfiguredError, TaskRunner::run(f->drive->ensureAuthorized()));
    TaskRunner::run(f->drive->initialize());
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
    QTest::newRow("resets on every attempt") << 20 << 0 << false << 8;
    QTest::newRow("401 is not retried") << 0 << 401 << false << 0;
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
    f->google.resetNextDriveCalls = resets;
    f->google.failNextDriveStatus = status;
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
    if (status)
        QVERIFY2(failure.contains(QString::number(status)), qPrintable(failure));
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.startsWith(QStringLiteral("GoogleDriveService: transient network error (SocketException: "));
    QCOMPARE(lines, retryLines);
    if (resets == 1)
        QVERIFY(log.lines().filter(QStringLiteral("retrying attempt 1/3 after 5ms")).size() == 1);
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
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>(QStringLiteral("one")));
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("new")));
    QCOMPARE(f->google.files.at(1).content, QByteArray("new"));
    QCOMPARE(f->google.files.at(2).content, QByteArray("two"));

    // Only a trashed copy: the next upload creates a new file.
    f->google.files = {{QStringLiteral("trashed"), QStringLiteral("drennvale_sync.enc"),
                        QStringLiteral("appDataFolder"), true, "old"}};
    QCOMPARE(TaskRunner::run(f->drive->downloadBackup()), std::optional<QString>());
    TaskRunner::run(f->drive->uploadBackup(QStringLiteral("fresh")));
    QCOMPARE(f->google.files.size(), 2);
    QCOMPARE(f->google.files.at(1).content, QByteArray("fresh"));

    // A body that is not JSON fails the call, unretried.
    f->google.malformedDriveJson = true;
    QVERIFY_THROWS_EXCEPTION(DriveApiError, TaskRunner::run(f->drive->downloadBackup()));
}

QTEST_GUILESS_MAIN(GoogleDriveTest)
#include "tst_google_drive.moc"
