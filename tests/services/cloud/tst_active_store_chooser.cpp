/*
 * Checks that after a restart the chooser hands back the store whose sign-in was saved, already
 * signed in and without opening a browser, and hands back nothing once that saved sign-in stops
 * working. A Fixture owns everything that outlives a restart: the fake servers, keychain,
 * preferences, clock, browser, messenger and the two host-side channels. Each call to start builds
 * a fresh Run of stores and a chooser over them. The test connects one provider in a first Run and
 * marks it active, starts again, and asks the new chooser for its silent provider, comparing the
 * browser's open count with the one taken before the restart.
 */
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/DeepLinks.h"
#include "services/cloud/ActiveCloudProviderNotifier.h"
#include "services/cloud/ActiveStoreChooser.h"
#include "services/cloud/DeepLinkBrowserSignIn.h"
#include "services/cloud/DesktopGoogleAuthService.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/ICloudSyncService.h"
#include "services/cloud/OneDriveService.h"
#include "support/FakeClock.h"
#include "support/FakeGoogleServer.h"
#include "support/FakeMicrosoftServer.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"
#include "support/TestBrowser.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <memory>

// Lets CloudProvider be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CloudProvider)

// Automatic sync's choice of the active store after a restart: each store's saved sign-in is
// brought back without a browser, against the fake services on 127.0.0.1 and a fake iCloud
// Drive host on the method channel.
class ActiveStoreChooserTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void savedSignInOfTheActiveStoreIsRestored_data();
    void savedSignInOfTheActiveStoreIsRestored();

private:
    // The stores of one run; the keychain and preferences outlive it.
    struct Run {
        std::unique_ptr<DesktopGoogleAuthService> googleAuth;
        std::unique_ptr<GoogleDriveService> google;
        std::unique_ptr<DeepLinkBrowserSignIn> signIn;
        std::unique_ptr<OneDriveService> oneDrive;
        std::unique_ptr<ICloudSyncService> iCloud;
        // Declared after the stores it is built over, so it is destroyed before them; the same
        // member order puts googleAuth before google and signIn before oneDrive.
        std::unique_ptr<ActiveStoreChooser> chooser;
    };

    struct Fixture {
        FakeGoogleServer googleServer;
        FakeMicrosoftServer microsoft;
        InMemorySecureStore keychain;
        InMemoryPreferences preferences;
        FakeClock clock;
        TestBrowser browser;
        BinaryMessenger messenger;
        // Declared after messenger so the pointer is to an already constructed object;
        // deepLinkHost plays the host end of DeepLinks::kChannel on that same messenger.
        DeepLinks links{&messenger};
        MethodChannel deepLinkHost{&messenger, QLatin1String(DeepLinks::kChannel)};
        // Host end of ICloudSyncService::kChannel, answered by the handler set in the constructor.
        MethodChannel iCloudHost{&messenger, QLatin1String(ICloudSyncService::kChannel)};
        // Read by the handler on every isICloudAvailable call, so setting it to false before start
        // makes that Run's iCloud store see no iCloud Drive.
        bool iCloudAvailable = true;
        quint16 port = 0;
        std::unique_ptr<Run> run;

        Fixture()
        {
            // Listening on port 0 lets the system pick a free loopback port; the probe closes when
            // the constructor returns, leaving the number free for DesktopGoogleAuthService
            // through options.port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
            // A deep link opened in the browser is delivered as the host would deliver it, an
            // openUrl call carrying the fully encoded address.
            browser.onDeepLink = [this](const QUrl &url) {
                deepLinkHost.invokeMethod(QStringLiteral("openUrl"), url.toString(QUrl::FullyEncoded));
            };
            // Only isICloudAvailable is answered; any other method gets notImplemented.
            iCloudHost.setMethodCallHandler([this](const MethodCall &call, const MethodChannel::ReplyCallback &reply) {
                if (call.method == QLatin1String("isICloudAvailable"))
                    reply(MethodReply::success(iCloudAvailable));
                else
                    reply(MethodReply::notImplemented());
            });
        }

        // A start of the program: new stores over the same keychain and preferences.
        void start()
        {
            // Destroying the old Run first means two sets of stores never exist at once over the
            // same keychain and preferences; assigning make_unique directly would build the new
            // Run before dropping the old one.
            run.reset();
            run = std::make_unique<Run>();
            DesktopGoogleAuthService::Options options;
            options.endpoints = {googleServer.authorization(), googleServer.token(), googleServer.apis()};
            options.port = port;
            options.requestLimit = std::chrono::milliseconds(5000);
            run->googleAuth = std::make_unique<DesktopGoogleAuthService>(
                keychain, clock, GoogleClientRegistration{QStringLiteral("client-1"), googleServer.clientSecret},
                browser.opener(), options);
            run->google = std::make_unique<GoogleDriveService>(*run->googleAuth, googleServer.apis().toString(), 5);
            run->signIn =
                std::make_unique<DeepLinkBrowserSignIn>(links, browser.opener(), std::chrono::milliseconds(20000));
            run->oneDrive = std::make_unique<OneDriveService>(
                keychain, clock, QStringLiteral("ms-client"), *run->signIn,
                OneDriveEndpoints{microsoft.identity(), microsoft.graph()}, std::chrono::milliseconds(5000));
            run->iCloud = std::make_unique<ICloudSyncService>(&messenger, preferences);
            run->chooser =
                std::make_unique<ActiveStoreChooser>(preferences, *run->google, *run->oneDrive, *run->iCloud);
        }

        // The iCloud case breaks out to the shared return, so any value not listed also yields the
        // iCloud store.
        CloudStorageProvider *store(CloudProvider provider) const
        {
            switch (provider) {
            case CloudProvider::googleDrive:
                return run->google.get();
            case CloudProvider::oneDrive:
                return run->oneDrive.get();
            case CloudProvider::iCloud:
                break;
            }
            return run->iCloud.get();
        }

        // Google Drive and OneDrive connect results are not checked here, iCloud's must be true.
        // Selecting through ActiveCloudProviderNotifier writes the choice into preferences, where
        // the next Run's chooser finds it.
        void connect(CloudProvider provider)
        {
            switch (provider) {
            case CloudProvider::googleDrive:
                TaskRunner::run(run->google->connect());
                break;
            case CloudProvider::oneDrive:
                TaskRunner::run(run->oneDrive->connect());
                break;
            case CloudProvider::iCloud:
                QVERIFY(TaskRunner::run(run->iCloud->connect()));
                break;
            }
            ActiveCloudProviderNotifier active(preferences);
            active.select(provider);
        }
    };
    std::unique_ptr<Fixture> f;
};

void ActiveStoreChooserTest::init()
{
    f = std::make_unique<Fixture>();
}

void ActiveStoreChooserTest::savedSignInOfTheActiveStoreIsRestored_data()
{
    QTest::addColumn<CloudProvider>("provider");
    QTest::newRow("Google Drive") << CloudProvider::googleDrive;
    QTest::newRow("OneDrive") << CloudProvider::oneDrive;
    QTest::newRow("iCloud Drive") << CloudProvider::iCloud;
}

void ActiveStoreChooserTest::savedSignInOfTheActiveStoreIsRestored()
{
    QFETCH(CloudProvider, provider);
    f->start();
    f->connect(provider);
    // Browser openings of the first sign-in; the restart must add none.
    const int opened = f->browser.opened();

    // After a restart the active store is handed out, signed in, without a browser.
    f->start();
    // A fresh Run starts signed out, so being signed in below comes from the chooser's restore.
    QVERIFY(!f->store(provider)->isSignedIn());
    int silentRuns = 0;
    // Counts only the calls reporting that a silent sign-in started.
    const SilentStoreChooser::SilentAuthHook hook = [&](bool running) { silentRuns += running ? 1 : 0; };
    CloudStorageProvider *chosen = TaskRunner::run(f->run->chooser->silentProvider(hook));
    QCOMPARE(chosen, f->store(provider));
    QVERIFY(chosen->isSignedIn());
    // Authorising for use must also work without a browser.
    TaskRunner::run(chosen->ensureAuthorized());
    QCOMPARE(f->browser.opened(), opened);
    // Only Google Drive goes through a silent sign-in that the hook reports.
    QCOMPARE(silentRuns, provider == CloudProvider::googleDrive ? 1 : 0);

    // A saved sign-in that no longer works is not handed out: the Google and OneDrive tokens
    // are gone, iCloud Drive is no longer available on this computer.
    f->keychain.entries().clear();
    f->iCloudAvailable = false;
    f->start();
    // A null pointer: no store is handed out.
    QVERIFY(!TaskRunner::run(f->run->chooser->silentProvider(hook)));
    QVERIFY(!f->store(provider)->isSignedIn());
}

QTEST_GUILESS_MAIN(ActiveStoreChooserTest)
#include "tst_active_store_chooser.moc"
