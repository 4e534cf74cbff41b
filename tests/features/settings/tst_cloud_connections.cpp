/*
 * Tests CloudConnections against fakes. Fixture builds in-memory stores, a scripted Google sign-in
 * and a OneDrive service whose tokens can be written beforehand. It wires them into AppProviders
 * and CloudConnections, collects every notice in order and starts the connections. The tests check
 * that one signed-in store blocks the others until it signs out, that each Google sign-in outcome
 * leads to its notice and active store, and that a store without configuration starts no sign-in.
 */
#include "core/DebugLog.h"
#include "features/settings/CloudConnections.h"
#include "l10n/AppLocalizations.h"
#include "services/cloud/AccountNotifier.h"
#include "services/cloud/BrowserSignIn.h"
#include "services/cloud/CloudAuthService.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/CloudStores.h"
#include "state/AppProviders.h"

#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/ScriptedGoogleSignIn.h"
#include "support/TaskRunner.h"

#include <QTest>
#include <stdexcept>

using TaskRunner::run;
using State = CloudConnections::CardState;

namespace {

// Members are built in the order they are declared. The services reference the fakes above them,
// and stores references the services, so this order must stay.
struct Fixture {
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    InMemorySecureStore keychain;
    ScriptedGoogleSignIn google;
    NoBrowser browser;
    GoogleDriveService drive{google, QStringLiteral("http://127.0.0.1:1")};
    OneDriveService oneDrive{keychain, clock, QStringLiteral("test-client"), browser};
    ICloudSyncService iCloud{nullptr, preferences};
    CloudStores stores{drive, oneDrive, iCloud};
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<CloudConnections> connections;
    QStringList notices;

    explicit Fixture(bool oneDriveSignedIn)
    {
        // Writing the tokens and account label before anything starts makes OneDrive read as
        // signed in from the outset.
        if (oneDriveSignedIn) {
            run(keychain.write(OneDriveService::kAccessTokenKey, QStringLiteral("access")));
            run(keychain.write(OneDriveService::kRefreshTokenKey, QStringLiteral("refresh")));
            run(keychain.write(OneDriveService::kAccountLabelKey, QStringLiteral("ada@example.org")));
        }
        AppProviders::Dependencies deps{
            preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 0; }};
        // The providers get the same CloudStores object that the connections use.
        deps.cloudStores = &stores;
        providers = std::make_unique<AppProviders>(std::move(deps));
        // Gives the scripted sign-in access to the auth service, so it can record whether
        // lifecycle was held during connect.
        google.auth = &providers->auth();
        connections = std::make_unique<CloudConnections>(*providers, stores);
        // Notices are collected in the order they are sent; tests compare the whole list.
        QObject::connect(connections.get(), &CloudConnections::notice, [this](const QString &n) { notices << n; });
        connections->start();
        // A 50 ms wait lets the work begun by start() settle before the tests read states.
        QTest::qWait(50);
    }

    // Gives one state per store in kOrder. The expected lists show that order as Google Drive,
    // OneDrive, iCloud.
    QList<State> states() const
    {
        QList<State> result;
        for (CloudProvider provider : CloudConnections::kOrder)
            result << connections->state(provider);
        return result;
    }
};

std::unique_ptr<AppLocalizations> en()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

} // namespace

class CloudConnectionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void oneActiveStoreBlocksTheOthersUntilSignedOut();
    void googleSignIn_data();
    void googleSignIn();
    void unconfiguredStoreSendsNothing();
};

void CloudConnectionsTest::oneActiveStoreBlocksTheOthersUntilSignedOut()
{
    Fixture f(true);
    QVERIFY(f.providers->activeCloudProvider().state() == CloudProvider::oneDrive);
    QCOMPARE(f.states(), QList<State>({State::blocked, State::connected, State::blocked}));
    QCOMPARE(f.connections->account(CloudProvider::oneDrive).value_or(QString()), QStringLiteral("ada@example.org"));

    // Another store's sign-in is refused before it starts.
    run(f.connections->connectStore(CloudProvider::googleDrive));
    QCOMPARE(f.notices, QStringList{en()->cloudProviderAlreadyConnected(QStringLiteral("OneDrive"))});
    QCOMPARE(f.google.connects, 0);

    f.notices.clear();
    // Signing out clears the active provider, unblocks every store and removes the stored refresh
    // token.
    run(f.connections->disconnectStore(CloudProvider::oneDrive));
    QCOMPARE(f.notices, QStringList{en()->ui2CloudDisconnected(QStringLiteral("OneDrive"))});
    QVERIFY(!f.providers->activeCloudProvider().state());
    QCOMPARE(f.states(), QList<State>({State::signedOut, State::signedOut, State::signedOut}));
    QVERIFY(!run(f.keychain.read(OneDriveService::kRefreshTokenKey)).has_value());
    QVERIFY(!f.connections->anyBusy());
}

void CloudConnectionsTest::googleSignIn_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("notice"); // empty: none
    QTest::addColumn<bool>("active");

    const auto l = en();
    // The "account" outcome sends no notice and makes Google Drive active.
    QTest::newRow("signed in: active on the account notice") << "account"
                                                             << "" << true;
    QTest::newRow("cancelled") << "cancelled" << l->syncFailed() << false;
    // The busy-listener error with a port appended is reported as the network message, not as raw
    // text.
    QTest::newRow("port taken: network message") << QString::fromUtf8(CloudStoreErrors::kGoogleListenerBusy) + "8080"
                                                 << l->syncFailed() + ": " + l->settingsCloudErrorNetwork() << false;
    // Any other error text is appended to syncFailed unchanged.
    QTest::newRow("other failure shown as it stands")
        << QString::fromUtf8(CloudStoreErrors::kOneDriveStateMismatch)
        << l->syncFailed() + ": " + QString::fromUtf8(CloudStoreErrors::kOneDriveStateMismatch) << false;
}

void CloudConnectionsTest::googleSignIn()
{
    QFETCH(QString, outcome);
    QFETCH(QString, notice);
    QFETCH(bool, active);
    Fixture f(false);
    f.google.outcome = outcome;
    QCOMPARE(f.states(), QList<State>({State::signedOut, State::signedOut, State::signedOut}));

    run(f.connections->connectStore(CloudProvider::googleDrive));

    QCOMPARE(f.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(f.google.connects, 1);
    // Lifecycle is held during connect and released afterwards, whatever the outcome.
    QVERIFY(f.google.heldLifecycleDuringConnect);
    QVERIFY(!f.providers->auth().ignoreLifecycle);
    QVERIFY(!f.connections->isBusy(CloudProvider::googleDrive));
    QVERIFY(f.providers->activeCloudProvider().state() ==
            (active ? std::optional<CloudProvider>(CloudProvider::googleDrive) : std::nullopt));
    if (active)
        QCOMPARE(f.states(), QList<State>({State::connected, State::blocked, State::blocked}));
}

void CloudConnectionsTest::unconfiguredStoreSendsNothing()
{
    Fixture f(false);
    // Set after the fixture has started, yet the state read next already reports notConfigured.
    f.google.configured = false;
    QCOMPARE(f.connections->state(CloudProvider::googleDrive), State::notConfigured);
    run(f.connections->connectStore(CloudProvider::googleDrive));
    QCOMPARE(f.notices, QStringList{en()->cloudStoreNotConfigured(QStringLiteral("Google Drive"))});
    QCOMPARE(f.google.connects, 0);
    QVERIFY(!f.providers->auth().ignoreLifecycle);
}

QTEST_MAIN(CloudConnectionsTest)
#include "tst_cloud_connections.moc"
