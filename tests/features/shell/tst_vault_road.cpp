/*
 * Drives set-up, the recovery key, lock and unlock through DrennvaleApp with CryptoVaultAccess
 * over an in-memory secure store. It checks that the UI timer keeps firing while the key is
 * derived, and that a wrong password counts as a failed attempt before the right one opens the
 * vault. A second test makes the keychain unavailable during set-up and expects the error to be
 * shown with set-up still open. Fixture builds the dependencies in order and waits for the auth
 * state to leave initial. visibleButton finds the saved-it button by its localized label.
 */
#include "DrennvaleApp.h"
#include "features/auth/AccessErrors.h"
#include "features/auth/AuthScreen.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/home/MainScreen.h"
#include "l10n/AppLocalizations.h"
#include "services/vault/CryptoService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>

// The road from set-up to the open vault on the real key hierarchy (in-memory keychain), with
// the key derivation running while the window keeps turning.
class VaultRoadTest : public QObject {
    Q_OBJECT

private slots:
    void setupRecoveryKeyAndUnlockEndToEnd();
    void unreachableKeychainIsShownOnSetup();

private:
    // Members are destroyed in reverse order, so root goes first, then providers, then the fakes
    // and store they were built on.
    struct Fixture {
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        CryptoVaultAccess vault;
        FakeShellSettings settings;
        FakeSecretClipboard clipboard;
        FakeLifecycleSource lifecycle;
        FakeClock clock;
        std::unique_ptr<AppProviders> providers;
        std::unique_ptr<DrennvaleApp> root;

        Fixture()
        {
            // CryptoService is static, so it is locked first to drop any key left unlocked by an
            // earlier test.
            CryptoService::lock();
            CryptoService::install(store, preferences, nullptr);
            settings.language = QStringLiteral("en");
            providers = std::make_unique<AppProviders>(AppProviders::Dependencies{
                preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }});
            root = std::make_unique<DrennvaleApp>(*providers);
            root->resize(900, 700);
            root->show();
            (void)QTest::qWaitFor([this] { return providers->auth().state() != AuthState::initial; }, 10000);
        }
        // Locks again so no unlocked key outlives the fixture.
        ~Fixture() { CryptoService::lock(); }
        // Returns null when the first screen is of another type, which the QTRY_VERIFY calls poll
        // on.
        template <typename Screen> Screen *screen() const { return qobject_cast<Screen *>(root->firstScreen()); }
    };

    // Returns the first visible push button whose text matches exactly, or null.
    static QPushButton *visibleButton(QWidget *root, const QString &label)
    {
        for (QPushButton *button : root->findChildren<QPushButton *>())
            if (button->text() == label && button->isVisible())
                return button;
        return nullptr;
    }
};

void VaultRoadTest::setupRecoveryKeyAndUnlockEndToEnd()
{
    Fixture f;
    QCOMPARE(f.providers->auth().state(), AuthState::onboarding);
    f.providers->auth().showSetup();
    QTRY_VERIFY(f.screen<AuthScreen>());
    AuthScreen *auth = f.screen<AuthScreen>();
    // Password and confirmation differ only by surrounding spaces, and set-up is still expected to
    // succeed; the later unlock uses the unspaced text.
    QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("  river stone lantern 9 "));
    QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("river stone lantern 9"));

    // A timer of the UI loop keeps firing while the key is derived in the background.
    int ticks = 0;
    // A 5 ms timer counts ticks. At least 5 ticks during set-up shows the event loop kept running
    // while the key was derived.
    QTimer beat;
    connect(&beat, &QTimer::timeout, this, [&] { ++ticks; });
    beat.start(5);
    QTest::mouseClick(auth->mainButton(), Qt::LeftButton);
    // Loading is already true when the click returns, so the derivation has not blocked the click.
    QVERIFY(auth->model().isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(f.screen<RecoveryKeyDisplayScreen>(), 60000);
    beat.stop();
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("only %1 ticks during set-up").arg(ticks)));
    QVERIFY(CryptoService::isUnlocked());

    RecoveryKeyDisplayScreen *recovery = f.screen<RecoveryKeyDisplayScreen>();
    // The key must be four groups of four capital letters or digits joined by hyphens, e.g.
    // ABCD-EFGH-JKLM-NPQR.
    QVERIFY(
        QRegularExpression(QStringLiteral("^[A-Z0-9]{4}(-[A-Z0-9]{4}){3}$")).match(recovery->shownKey()).hasMatch());
    const QString recoveryKey = recovery->shownKey();
    recovery->reveal();
    recovery->pressConfirm();
    const AppLocalizations *loc = AppLocalizations::of(f.root.get());
    // The button is found by its localized text.
    QTest::mouseClick(visibleButton(f.root.get(), loc->iHaveSavedIt()), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.screen<MainScreen>(), 10000);
    // Set-up completion is recorded in the secure store as the string "true".
    QCOMPARE(f.store.entries().value(QStringLiteral("setup_complete")), QStringLiteral("true"));

    f.providers->auth().lock(true);
    QVERIFY(!CryptoService::isUnlocked());
    QTRY_VERIFY(f.screen<AuthScreen>());
    auth = f.screen<AuthScreen>();
    QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("wrong"));
    QTest::keyClick(auth->passwordField()->edit(), Qt::Key_Return);
    // The wrong password must count one failed attempt while the state stays locked.
    QTRY_COMPARE_WITH_TIMEOUT(auth->model().failedAttempts(), 1, 60000);
    QCOMPARE(f.providers->auth().state(), AuthState::locked);
    // setText replaces "wrong"; keyClicks would append to it.
    auth->passwordField()->edit()->setText(QStringLiteral("river stone lantern 9"));
    QTest::keyClick(auth->passwordField()->edit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(f.screen<MainScreen>(), 60000);
    QVERIFY(CryptoService::isUnlocked());
    QVERIFY(!recoveryKey.isEmpty());
}

void VaultRoadTest::unreachableKeychainIsShownOnSetup()
{
    Fixture f;
    f.providers->auth().showSetup();
    QTRY_VERIFY(f.screen<AuthScreen>());
    // The store fails only after the set-up screen is shown, so the failure hits the submit.
    f.store.setUnavailable(true);
    AuthScreen *auth = f.screen<AuthScreen>();
    QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("river stone lantern 9"));
    QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("river stone lantern 9"));
    QTest::mouseClick(auth->mainButton(), Qt::LeftButton);
    // Waits for the submission to finish before the error is read.
    QTRY_VERIFY_WITH_TIMEOUT(!auth->model().isSubmitting(), 60000);
    QCOMPARE(auth->model().errorDetail(), AccessErrors::keychainUnavailable());
    QVERIFY(auth->findChild<QLabel *>(QStringLiteral("ErrorText"))->isVisible());
    // The state stays firstLaunch and the button stays enabled, so set-up can be tried again.
    QCOMPARE(f.providers->auth().state(), AuthState::firstLaunch);
    QVERIFY(auth->mainButton()->isEnabled());
}

QTEST_MAIN(VaultRoadTest)
#include "tst_vault_road.moc"
