/*
 * Builds the settings screen over the real Google Drive, OneDrive and iCloud store services and
 * drives its cloud cards as a user would. Google sign-in is scripted, and the OneDrive session can
 * be seeded in an in-memory keychain. Fixture finds a card by a label equal to its title, waits
 * for a label or button text on it, and presses a button with the space key. The tests check that
 * signing in on one card makes that store the active provider and marks the other cards as already
 * connected. They also check that signing out frees the other cards and clears the refresh token,
 * and that focus lands on a button of the rebuilt card after a sign-in.
 */
#include "core/DebugLog.h"
#include "features/settings/CloudCard.h"
#include "features/settings/SettingsScreen.h"
#include "l10n/AppLocalizations.h"
#include "services/cloud/AccountNotifier.h"
#include "services/cloud/BrowserSignIn.h"
#include "services/cloud/CloudAuthService.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/CloudStores.h"
#include "services/sync/SyncService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "ui/KitButton.h"

#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/ScriptedGoogleSignIn.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using TaskRunner::run;

namespace {

// Empty biometric callbacks; the cloud cards never call them.
QCoro::Task<void> noKey()
{
    co_return;
}

QCoro::Task<void> noFlag(bool)
{
    co_return;
}

// The settings screen with its three cloud cards over the real store services (no request
// leaves the process: Google is scripted, OneDrive only reads and forgets its keychain session).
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
    // Members are built in declaration order, so each service exists before stores takes it. The
    // same order builds dir before the database that uses its path.
    CloudStores stores{drive, oneDrive, iCloud};
    QTemporaryDir dir;
    // The database lives in the temporary directory, which QTemporaryDir removes when the fixture
    // is destroyed.
    SqlCipherDatabaseService database{dir.path(), clock, 30};
    SyncService sync{database};
    // Both are held by pointer so the constructor can seed the keychain first. The screen is
    // declared last, so it is destroyed before the providers it was built on.
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<SettingsScreen> screen;

    explicit Fixture(bool oneDriveSignedIn)
    {
        // The three OneDrive keys are written before the providers exist, which is what lets the
        // OneDrive card open connected in the sign-out test.
        if (oneDriveSignedIn) {
            run(keychain.write(OneDriveService::kAccessTokenKey, QStringLiteral("access")));
            run(keychain.write(OneDriveService::kRefreshTokenKey, QStringLiteral("refresh")));
            run(keychain.write(OneDriveService::kAccountLabelKey, QStringLiteral("ada@example.org")));
        }
        AppProviders::Dependencies deps{
            preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 0; }};
        // The cloud stores, sync service and database are set on deps after it is built, so the
        // screen's providers see the fixture's real services.
        deps.cloudStores = &stores;
        deps.syncService = &sync;
        deps.itemStore = &database;
        providers = std::make_unique<AppProviders>(std::move(deps));
        SettingsScreenModel::Windows windows;
        // Both dialogs resolve to std::nullopt at once and show nothing.
        windows.askPassword = [](QString, QString, bool) -> QCoro::Task<std::optional<QString>> { return none(); };
        windows.pickImportFile = [](QString) -> QCoro::Task<std::optional<QString>> { return none(); };
        screen = std::make_unique<SettingsScreen>(
            *providers, SettingsScreenModel::BiometricUnlock{&noKey, &noKey, &noFlag}, std::move(windows));
        screen->resize(700, 1400);
        screen->show();
    }

    static QCoro::Task<std::optional<QString>> none() { co_return std::nullopt; }

    // The card whose title is given, as the screen shows it now (it rebuilds them on changes).
    CloudCard *card(const QString &title) const
    {
        // The screen rebuilds its cards, so the card is searched for again on each call instead of
        // being kept. The first card with a label equal to the title wins.
        for (CloudCard *c : screen->findChildren<CloudCard *>()) {
            for (const QLabel *label : c->findChildren<QLabel *>()) {
                if (label->text() == title)
                    return c;
            }
        }
        return nullptr;
    }

    bool cardShows(const QString &title, const QString &text) const
    {
        // Polls for up to five seconds because cards are rebuilt after asynchronous store calls. A
        // missing card counts as not yet shown.
        return QTest::qWaitFor(
            [&] {
                const CloudCard *c = card(title);
                if (!c)
                    return false;
                for (const QLabel *label : c->findChildren<QLabel *>()) {
                    if (label->text() == text)
                        return true;
                }
                for (const KitButton *button : c->findChildren<KitButton *>()) {
                    if (button->text() == text)
                        return true;
                }
                return false;
            },
            5000);
    }

    void press(const QString &title, const QString &button) const
    {
        CloudCard *c = card(title);
        QVERIFY2(c, qPrintable(title));
        for (KitButton *b : c->findChildren<KitButton *>()) {
            if (b->text() == button) {
                // Space activates the button through its own key handling, the same path a
                // keyboard user takes.
                QTest::keyClick(b, Qt::Key_Space);
                return;
            }
        }
        // Reached only when no button on the card carries that text.
        QFAIL(qPrintable(QStringLiteral("no button ") + button + QStringLiteral(" on ") + title));
    }
};

} // namespace

// The cloud cards of the settings screen ask their own store: each card's buttons start the
// sign-in or sign-out of the store the card shows, and the cards follow what came of it.
class SettingsCloudCardsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void signInFromTheCardMakesItsStoreTheActiveOne();
    void signOutFromTheCardFreesTheOthers();
    void theKeyboardStaysOnTheCardThroughASignIn_data();
    void theKeyboardStaysOnTheCardThroughASignIn();
};

void SettingsCloudCardsTest::signInFromTheCardMakesItsStoreTheActiveOne()
{
    Fixture f(false);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    QVERIFY(f.cardShows(l->googleDriveSyncTitle(), l->signInWithGoogle()));
    QVERIFY(f.cardShows(l->oneDriveSyncTitle(), l->signInWithOneDrive()));

    f.press(l->googleDriveSyncTitle(), l->signInWithGoogle());

    QVERIFY(f.cardShows(l->googleDriveSyncTitle(), l->connectedAs(QStringLiteral("ada@example.org"))));
    // Exactly one scripted Google connect shows the press reached the Google store once.
    QCOMPARE(f.google.connects, 1);
    QVERIFY(f.providers->activeCloudProvider().state() == CloudProvider::googleDrive);
    // The other stores wait until Google Drive is signed out of.
    QVERIFY(f.cardShows(l->oneDriveSyncTitle(), l->cloudProviderAlreadyConnected(QStringLiteral("Google Drive"))));
    QVERIFY(f.cardShows(l->iCloudSyncTitle(), l->cloudProviderAlreadyConnected(QStringLiteral("Google Drive"))));
}

void SettingsCloudCardsTest::signOutFromTheCardFreesTheOthers()
{
    Fixture f(true);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    QVERIFY(f.cardShows(l->oneDriveSyncTitle(), l->connectedAs(QStringLiteral("ada@example.org"))));
    QVERIFY(f.cardShows(l->googleDriveSyncTitle(), l->cloudProviderAlreadyConnected(QStringLiteral("OneDrive"))));

    f.press(l->oneDriveSyncTitle(), l->signOut());

    QVERIFY(f.cardShows(l->oneDriveSyncTitle(), l->signInWithOneDrive()));
    QVERIFY(f.cardShows(l->googleDriveSyncTitle(), l->signInWithGoogle()));
    // An empty state means no store is active after the sign-out.
    QVERIFY(!f.providers->activeCloudProvider().state());
    // The refresh token is gone from the keychain, so the sign-out reached the OneDrive service
    // itself.
    QVERIFY(!run(f.keychain.read(OneDriveService::kRefreshTokenKey)).has_value());
    // The sign-out never asked Google to connect.
    QCOMPARE(f.google.connects, 0);
}

void SettingsCloudCardsTest::theKeyboardStaysOnTheCardThroughASignIn_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("focusedAfter"); // the text of the card's button that has the focus
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    QTest::newRow("signed in: on Sign out") << "account" << l->signOut();
    QTest::newRow("cancelled: back on Sign in") << "cancelled" << l->signInWithGoogle();
}

void SettingsCloudCardsTest::theKeyboardStaysOnTheCardThroughASignIn()
{
    QFETCH(QString, outcome);
    QFETCH(QString, focusedAfter);
    Fixture f(false);
    // The scripted sign-in ends as the row says: with an account, or cancelled.
    f.google.outcome = outcome;
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    // focusWidget is only meaningful in an active window, so the screen is activated before any
    // focus check.
    QApplication::setActiveWindow(f.screen.get());
    QVERIFY(QTest::qWaitForWindowActive(f.screen.get()));
    QVERIFY(f.cardShows(l->googleDriveSyncTitle(), l->signInWithGoogle()));
    // Lets the first rebuilds settle, so the button found below is one that stays shown.
    QTest::qWait(100);
    KitButton *signIn = nullptr;
    // If several buttons carry the text, the last one found is kept.
    for (KitButton *b : f.card(l->googleDriveSyncTitle())->findChildren<KitButton *>())
        if (b->text() == l->signInWithGoogle())
            signIn = b;
    QVERIFY(signIn);
    signIn->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), signIn);

    // The card is rebuilt: busy while the sign-in runs, then in its new state.
    QTest::keyClick(signIn, Qt::Key_Space);
    // The count is already 1 right after the key click, so the press starts the sign-in before the
    // click returns.
    QCOMPARE(f.google.connects, 1);
    const QString expected =
        outcome == QLatin1String("account") ? l->connectedAs(QStringLiteral("ada@example.org")) : l->signInWithGoogle();
    QVERIFY(f.cardShows(l->googleDriveSyncTitle(), expected));
    // Gives the rebuilt card time to place the focus before it is read.
    QTest::qWait(100);

    // The keyboard is on the rebuilt card, never on what lies outside the page.
    CloudCard *card = f.card(l->googleDriveSyncTitle());
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    // On failure, the message names the class of the widget that took the focus.
    QVERIFY2(card->isAncestorOf(focused), focused->metaObject()->className());
    auto *button = qobject_cast<KitButton *>(focused);
    QVERIFY(button);
    QCOMPARE(button->text(), focusedAfter);
}

QTEST_MAIN(SettingsCloudCardsTest)
#include "tst_settings_cloud_cards.moc"
