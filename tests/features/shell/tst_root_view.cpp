/*
 * Runs the whole root view over ShellFixture's fakes and checks what each access state leads to:
 * onboarding and the language it stores, setup and the recovery key, the unlock screen, the tab
 * shell, locking on hide, and switching language. Most steps wait with QTRY for the screen a state
 * change brings, because screens change after the event loop has run. Settings failures come from
 * failWrites, lifecycle changes from the fake source, and slow keychain answers from the vault's
 * delayMs. The slow answers let the last tests see screens that are prepared hidden while a check
 * or unlock is still running.
 */
#include "features/auth/AccessErrors.h"
#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/generator/GeneratorTab.h"
#include "features/home/MainScreen.h"
#include "features/onboarding/OnboardingScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/shell/AccessGuard.h"
#include "features/shell/InitialScreen.h"
#include "features/vault/VaultScreen.h"
#include "l10n/AppLocalizations.h"
#include "support/MemoryVaultItemSource.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"
#include "ui/SnackBarHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// The root view over a fake key hierarchy: one screen per access state, the road from
// onboarding to the open vault, the tab shell's lazy tabs, locking on hide and the language.
class RootViewTest : public QObject {
    Q_OBJECT

private slots:
    void skippingOnboardingStoresDeviceLanguageAndOpensCreateMode();
    void chosenLanguageIsKeptWhenFinishing();
    void failedLanguageStoreIsShownAndOnboardingGoesOn();
    void setupShowsRecoveryKeyOnceThenUnlocks();
    void tabWalksThePasswordFields_data();
    void tabWalksThePasswordFields();
    void onlyVaultTabIsBuiltAndEveryUnlockStartsThere();
    void hidingCoversLocksAndPopsPushedPages();
    void lockingDropsThePicturesDrawnForTheOpenVault();
    void arabicLaysOutRightToLeft();
    void failedThemeStoreIsShownAndButtonStaysUsable();
    void languageSwitchReachesEveryWidgetOnce();
    void slowFirstCheckShowsThePreparedUnlockScreenOrDropsIt_data();
    void slowFirstCheckShowsThePreparedUnlockScreenOrDropsIt();
    void startScreenShownWaitsForTheScreenOfTheFirstCheck_data();
    void startScreenShownWaitsForTheScreenOfTheFirstCheck();
    void slowUnlockShowsTheVaultScreensBuiltMeanwhileAndLoadsThemOnce_data();
    void slowUnlockShowsTheVaultScreensBuiltMeanwhileAndLoadsThemOnce();

private:
    // Finds the first visible push button under the root whose text equals label, or returns
    // nullptr. Dialog buttons are looked up by their localized text, and hidden buttons with the
    // same text are skipped.
    static QPushButton *dialogButton(DrennvaleApp *root, const QString &label);
};

QPushButton *RootViewTest::dialogButton(DrennvaleApp *root, const QString &label)
{
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == label && button->isVisible())
            return button;
    }
    return nullptr;
}

void RootViewTest::skippingOnboardingStoresDeviceLanguageAndOpensCreateMode()
{
    ShellFixture f;
    // A device locale of fr_FR is expected to appear as the language fr.
    f.deviceLocale = QStringLiteral("fr_FR");
    f.start(true);
    QTRY_VERIFY(f.screen<OnboardingScreen>());
    // Nothing stored: the desktop's language is shown, not yet stored.
    QCOMPARE(f.providers->locale().state(), QStringLiteral("fr"));
    QVERIFY(!f.settings.language);
    OnboardingScreen *onboarding = f.screen<OnboardingScreen>();
    // The create button appears only on the last page. Skip is pressed here, on the first page.
    QVERIFY(!onboarding->createButton()->isVisible());
    QTest::mouseClick(onboarding->skipButton(), Qt::LeftButton);
    QTRY_VERIFY(f.screen<AuthScreen>());
    QCOMPARE(f.providers->auth().state(), AuthState::firstLaunch);
    // Skipping stores the language shown, and the auth screen opens in first-launch mode with a
    // confirmation field.
    QCOMPARE(f.settings.language, std::optional<QString>(QStringLiteral("fr")));
    QVERIFY(f.screen<AuthScreen>()->confirmField()->isVisible());
}

void RootViewTest::chosenLanguageIsKeptWhenFinishing()
{
    ShellFixture f;
    f.deviceLocale = QStringLiteral("fr_FR");
    f.start(true);
    QTRY_VERIFY(f.screen<OnboardingScreen>());
    OnboardingScreen *onboarding = f.screen<OnboardingScreen>();
    // The language already shown does not count as a choice.
    onboarding->chooseLanguage(QStringLiteral("fr"));
    QVERIFY(!onboarding->languageChosen());
    onboarding->chooseLanguage(QStringLiteral("de"));
    QTRY_VERIFY(onboarding->languageChosen());
    // kPageCount - 1 clicks walk from page 0 to the last page, index kPageCount - 1, where create
    // replaces next.
    for (int i = 0; i < OnboardingScreen::kPageCount - 1; ++i)
        QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    QCOMPARE(onboarding->currentPage(), OnboardingScreen::kPageCount - 1);
    QVERIFY(onboarding->createButton()->isVisible());
    QVERIFY(!onboarding->nextButton()->isVisible());
    QTest::mouseClick(onboarding->createButton(), Qt::LeftButton);
    QTRY_VERIFY(f.screen<AuthScreen>());
    // The chosen de is what gets stored, not the device's fr.
    QCOMPARE(f.settings.language, std::optional<QString>(QStringLiteral("de")));
    QCOMPARE(f.providers->locale().state(), QStringLiteral("de"));
}

void RootViewTest::failedLanguageStoreIsShownAndOnboardingGoesOn()
{
    ShellFixture f;
    f.start(true);
    QTRY_VERIFY(f.screen<OnboardingScreen>());
    // Writes start failing only after onboarding is up, so it is the language store that fails.
    f.settings.failWrites = true;
    OnboardingScreen *onboarding = f.screen<OnboardingScreen>();
    onboarding->chooseLanguage(QStringLiteral("tr"));
    // The failure shows as a snack bar. The choice does not count as made, and the locale stays
    // en.
    QTRY_COMPARE(f.root->snackBars()->currentMessage(), AccessErrors::settingNotSaved());
    QVERIFY(!onboarding->languageChosen());
    QCOMPARE(f.providers->locale().state(), QStringLiteral("en"));
    // Onboarding can still be left by skipping, and leads to first launch.
    QTest::mouseClick(onboarding->skipButton(), Qt::LeftButton);
    QTRY_VERIFY(f.screen<AuthScreen>());
    QCOMPARE(f.providers->auth().state(), AuthState::firstLaunch);
}

void RootViewTest::setupShowsRecoveryKeyOnceThenUnlocks()
{
    ShellFixture f;
    f.start(true);
    // Opens the auth screen in setup mode, with password and confirmation.
    f.providers->auth().showSetup();
    QTRY_VERIFY(f.screen<AuthScreen>());
    AuthScreen *auth = f.screen<AuthScreen>();
    QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("a long enough secret"));
    QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("a long enough secret"));
    QTest::mouseClick(auth->mainButton(), Qt::LeftButton);
    QTRY_VERIFY(f.screen<RecoveryKeyDisplayScreen>());
    const AppLocalizations *loc = AppLocalizations::of(f.root.get());
    RecoveryKeyDisplayScreen *recovery = f.screen<RecoveryKeyDisplayScreen>();
    QCOMPARE(recovery->shownKey(), f.vault.recoveryKey);

    // Confirming before the key is revealed is refused with a snack bar and opens no dialog.
    // Copying while it is hidden puts nothing on the clipboard.
    recovery->pressConfirm();
    QCOMPARE(f.root->snackBars()->currentMessage(), loc->viewRecoveryKeyFirst());
    QCOMPARE(f.root->overlay()->modalCount(), 0);
    recovery->copyKey();
    QVERIFY(f.clipboard.copies.isEmpty());

    // Once revealed, copy puts exactly the key on the clipboard, and confirm opens one dialog.
    // Choosing to see it again closes the dialog and keeps the key on screen, still revealed.
    recovery->reveal();
    recovery->copyKey();
    QTRY_COMPARE(f.clipboard.copies, QStringList{f.vault.recoveryKey});
    recovery->pressConfirm();
    QCOMPARE(f.root->overlay()->modalCount(), 1);
    QTest::mouseClick(dialogButton(f.root.get(), loc->showMeAgain()), Qt::LeftButton);
    QTRY_COMPARE(f.root->overlay()->modalCount(), 0);
    QCOMPARE(f.providers->auth().state(), AuthState::showingRecoveryKey);
    QVERIFY(recovery->revealed());

    // Only the saved-it answer goes on to the main screen and drops the pending key, so the key is
    // shown once.
    recovery->pressConfirm();
    QTest::mouseClick(dialogButton(f.root.get(), loc->iHaveSavedIt()), Qt::LeftButton);
    QTRY_VERIFY(f.screen<MainScreen>());
    QVERIFY(!f.providers->auth().pendingRecoveryKey());
}

void RootViewTest::tabWalksThePasswordFields_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("create mode") << true;
    QTest::newRow("unlock mode") << false;
}

void RootViewTest::tabWalksThePasswordFields()
{
    QFETCH(bool, create);
    ShellFixture f;
    f.start(create);
    if (create)
        f.providers->auth().showSetup();
    QTRY_VERIFY(f.screen<AuthScreen>());
    AuthScreen *auth = f.screen<AuthScreen>();
    QWidget *window = auth->window();
    // The password field has focus on arrival, so typing needs no click.
    QTRY_COMPARE(window->focusWidget(), auth->passwordField()->edit());
    QTest::keyClicks(window->focusWidget(), QStringLiteral("a long enough secret"));
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    if (!create) {
        // The unlock screen has one field: Tab reaches its eye button next.
        QCOMPARE(window->focusWidget(), auth->passwordField()->toggle());
        return;
    }
    // The confirmation follows the password; what is typed there is kept and confirms it.
    QCOMPARE(window->focusWidget(), auth->confirmField()->edit());
    QTest::keyClicks(window->focusWidget(), QStringLiteral("a long enough secret"));
    QCOMPARE(auth->confirmField()->edit()->text(), QStringLiteral("a long enough secret"));
    QCOMPARE(auth->passwordField()->edit()->text(), QStringLiteral("a long enough secret"));
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    QCOMPARE(window->focusWidget(), auth->passwordField()->toggle());
    // Backtab goes back from the eye button to the confirmation field, and Return submits from
    // there, leading to the recovery key screen.
    QTest::keyClick(window->focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(f.screen<RecoveryKeyDisplayScreen>());
}

void RootViewTest::onlyVaultTabIsBuiltAndEveryUnlockStartsThere()
{
    ShellFixture f;
    f.start(false);
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTRY_VERIFY(f.screen<MainScreen>());
    MainScreen *shell = f.screen<MainScreen>();
    // Of the three tabs, only the vault tab (index 0) is built on unlock. Selecting tab 2 builds
    // tab 2 and leaves tab 1 unbuilt.
    QVERIFY(shell->tabScreen(0));
    QVERIFY(!shell->tabScreen(1));
    QVERIFY(!shell->tabScreen(2));
    shell->selectTab(2);
    QVERIFY(shell->tabScreen(2));
    QVERIFY(!shell->tabScreen(1));
    QWidget *settings = shell->tabScreen(2);
    shell->selectTab(0);
    shell->selectTab(2);
    // Switching away and back keeps the same settings widget instead of building a new one.
    QCOMPARE(shell->tabScreen(2), settings);

    // After a lock and a new unlock the shell starts over: tab 0 is selected, it is the only one
    // visited, and settings is not built.
    f.providers->auth().lock(true);
    QTRY_VERIFY(f.screen<AuthScreen>());
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTRY_VERIFY(f.screen<MainScreen>());
    QCOMPARE(f.screen<MainScreen>()->selectedIndex(), 0);
    QCOMPARE(f.screen<MainScreen>()->visitedTabs(), QSet<int>{0});
    QVERIFY(!f.screen<MainScreen>()->tabScreen(2));
}

void RootViewTest::hidingCoversLocksAndPopsPushedPages()
{
    ShellFixture f;
    f.start(false);
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTRY_VERIFY(f.screen<MainScreen>());
    f.root->rootNavigator()->push(new QWidget);
    // A pushed page and an open dialog are the state the hide must clear.
    f.root->overlay()->showDialog(QStringLiteral("t"), QStringLiteral("m"), {{QStringLiteral("ok"), true}}, {});
    QCOMPARE(f.root->rootNavigator()->depth(), 2);
    // Hiding covers the window, locks, pops the navigator back to depth 1, closes the modal and
    // shows the auth screen.
    f.lifecycle.set(AppLifecycleState::hidden);
    QVERIFY(f.root->privacyCoverShown());
    QCOMPARE(f.providers->auth().state(), AuthState::locked);
    QCOMPARE(f.root->rootNavigator()->depth(), 1);
    QCOMPARE(f.root->overlay()->modalCount(), 0);
    QVERIFY(f.screen<AuthScreen>());
    f.lifecycle.set(AppLifecycleState::resumed);
    QVERIFY(!f.root->privacyCoverShown());
    // Hidden again while locked: covered, nothing else.
    const int locks = f.vault.lockCalls;
    f.lifecycle.set(AppLifecycleState::hidden);
    QVERIFY(f.root->privacyCoverShown());
    QCOMPARE(f.vault.lockCalls, locks);
}

// The style caches what it draws under keys of each widget's own palette; the open vault's
// screens are built anew on every unlock, so their pictures would only pile up.
void RootViewTest::lockingDropsThePicturesDrawnForTheOpenVault()
{
    ShellFixture f;
    f.start(false);
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTRY_VERIFY(f.screen<MainScreen>());
    // A key of the test's own stands for a picture drawn while the vault was open. Locking must
    // remove it from QPixmapCache.
    const QString drawnWhileOpen = QStringLiteral("root-view-test|drawn while open");
    QVERIFY(QPixmapCache::insert(drawnWhileOpen, QPixmap(16, 16)));
    f.lifecycle.set(AppLifecycleState::hidden);
    QTRY_VERIFY(f.screen<AuthScreen>());
    QPixmap found;
    QVERIFY(!QPixmapCache::find(drawnWhileOpen, &found));
}

void RootViewTest::arabicLaysOutRightToLeft()
{
    ShellFixture f;
    f.start(false);
    QTRY_VERIFY(f.screen<AuthScreen>());
    QCOMPARE(f.root->layoutDirection(), Qt::LeftToRight);
    // Switching to ar turns the root and the auth screen right to left.
    TaskRunner::run(f.providers->locale().setLocale(QStringLiteral("ar")));
    QCOMPARE(f.root->layoutDirection(), Qt::RightToLeft);
    AuthScreen *auth = f.screen<AuthScreen>();
    QCOMPARE(auth->layoutDirection(), Qt::RightToLeft);
    const AppLocalizations *loc = AppLocalizations::of(auth);
    // The button shows the Arabic form of its label; the comparison with the English text shows it
    // really changed.
    QCOMPARE(auth->mainButton()->text(), loc->unlockVaultButton());
    QVERIFY(auth->mainButton()->text() != QStringLiteral("UNLOCK VAULT"));
    // Secrets are still typed left to right.
    QCOMPARE(auth->passwordField()->edit()->layoutDirection(), Qt::LeftToRight);
    // Going back to de restores left to right.
    TaskRunner::run(f.providers->locale().setLocale(QStringLiteral("de")));
    QCOMPARE(f.root->layoutDirection(), Qt::LeftToRight);
}

void RootViewTest::failedThemeStoreIsShownAndButtonStaysUsable()
{
    ShellFixture f;
    f.start(false);
    QTRY_VERIFY(f.screen<AuthScreen>());
    f.settings.failWrites = true;
    QToolButton *theme = nullptr;
    // The theme button is found by its tooltip, the localized theme title.
    for (QToolButton *button : f.screen<AuthScreen>()->findChildren<QToolButton *>())
        if (button->toolTip() == AppLocalizations::of(f.root.get())->themeTitle())
            theme = button;
    QVERIFY(theme);
    // With writes failing, the click shows a snack bar, keeps the theme at system and leaves the
    // button enabled. Once writes work, the same click moves the theme to dark.
    QTest::mouseClick(theme, Qt::LeftButton);
    QTRY_COMPARE(f.root->snackBars()->currentMessage(), AccessErrors::settingNotSaved());
    QCOMPARE(f.providers->theme().state(), ThemeMode::system);
    QVERIFY(theme->isEnabled());
    f.settings.failWrites = false;
    QTest::mouseClick(theme, Qt::LeftButton);
    QTRY_COMPARE(f.providers->theme().state(), ThemeMode::dark);
}

namespace {
// Biometric callbacks that finish at once and do nothing, so the settings tab can be built.
QCoro::Task<void> noBiometricKey()
{
    co_return;
}

QCoro::Task<void> noBiometricFlag(bool)
{
    co_return;
}

// Counts the language changes each widget is sent.
class LanguageChangeCounter : public QObject {
public:
    // Number of language change events seen per widget.
    QHash<QObject *, int> counts;

protected:
    // Only counts events: returning false lets every event go on to its target.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange && watched->isWidgetType())
            ++counts[watched];
        return false;
    }
};
} // namespace

void RootViewTest::languageSwitchReachesEveryWidgetOnce()
{
    // All three tabs built: the deepest widgets lie a dozen parents below the root.
    ShellFixture f;
    f.start(false);
    // The fixture's tabs are replaced by the real screens, with twenty vault items, so the tree is
    // deep and holds more than a hundred widgets.
    f.providers->vaultTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        auto source = std::make_unique<MemoryVaultItemSource>();
        for (int i = 0; i < 20; ++i)
            source->add(QStringLiteral("item-%1").arg(i), QStringLiteral("Item %1").arg(i));
        return new VaultScreen(p, std::move(source), parent);
    };
    f.providers->generatorTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new GeneratorTab(p, parent);
    };
    f.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new SettingsScreen(p, {&noBiometricKey, &noBiometricKey, &noBiometricFlag}, {}, parent);
    };
    TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
    QTRY_VERIFY(f.screen<MainScreen>());
    MainScreen *shell = f.screen<MainScreen>();
    // Selecting 1, then 2, then 0 builds all three tabs and ends on the vault tab.
    for (int tab : {1, 2, 0})
        shell->selectTab(tab);
    QCoreApplication::processEvents();

    // The widgets there before the switch (a rebuild in answer to it makes new ones).
    QList<QPointer<QWidget>> widgets;
    for (QWidget *widget : f.root->findChildren<QWidget *>())
        widgets << widget;
    QVERIFY(widgets.size() > 100);
    LanguageChangeCounter counter;
    // Installed on the application, the filter sees each event before the widget it is sent to.
    qApp->installEventFilter(&counter);
    TaskRunner::run(f.providers->locale().setLocale(QStringLiteral("tr")));
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&counter);

    // A widget passes the change on to its children: every widget of the window hears it as
    // often as the root does, however deep it lies.
    const int atRoot = counter.counts.value(f.root.get());
    QVERIFY(atRoot >= 1);
    for (const QPointer<QWidget> &widget : std::as_const(widgets)) {
        // Widgets in other top-level windows are left out; only the root's own window is compared
        // with the root's count.
        if (widget && widget->window() == f.root.get())
            QVERIFY2(counter.counts.value(widget) == atRoot, widget->metaObject()->className());
    }
    // And each has taken in the new language: the settings tab's rows are Turkish.
    auto *settings = qobject_cast<SettingsScreen *>(shell->tabScreen(2));
    QVERIFY(settings);
    // The settings tab shows a row titled with the Turkish word for language.
    QTRY_VERIFY(settings->row(lookupAppLocalizations(QStringLiteral("tr"))->language()));
}

// The two starts a slow first check can lead to.
static void addFirstCheckRows()
{
    // Shared by both slow-first-check tests: one row ends at a locked vault, the other at first
    // launch.
    QTest::addColumn<bool>("firstLaunch");
    QTest::newRow("locked vault") << false;
    QTest::newRow("first launch") << true;
}

void RootViewTest::slowFirstCheckShowsThePreparedUnlockScreenOrDropsIt_data()
{
    addFirstCheckRows();
}

void RootViewTest::slowFirstCheckShowsThePreparedUnlockScreenOrDropsIt()
{
    QFETCH(bool, firstLaunch);
    ShellFixture f;
    // The keychain answers long after the first frame.
    f.vault.delayMs = 800;
    f.start(firstLaunch, QSize(900, 700), false);
    // Meanwhile the spinner is the screen, and the unlock screen waits built but hidden.
    QTRY_VERIFY(f.root->findChild<AuthScreen *>());
    QPointer<AuthScreen> prepared = f.root->findChild<AuthScreen *>();
    QVERIFY(f.screen<InitialScreen>());
    QVERIFY(!prepared->isVisible());
    // Still in the initial state, so the auth screen found above was built before the check
    // answered.
    QCOMPARE(f.providers->auth().state(), AuthState::initial);
    // Keys typed meanwhile do not land in its hidden password field.
    QVERIFY(!prepared->isAncestorOf(f.root->window()->focusWidget()));

    QTRY_VERIFY(f.providers->auth().state() != AuthState::initial);
    QCoreApplication::processEvents();
    // For a first launch, onboarding is shown and the prepared unlock screen is deleted, so its
    // QPointer becomes null. Otherwise the prepared screen itself is shown, without a confirmation
    // field, takes the focus, and no second copy is built.
    if (firstLaunch) {
        QVERIFY(f.screen<OnboardingScreen>());
        QTRY_VERIFY(!prepared);
        QVERIFY(!f.root->findChild<AuthScreen *>());
    } else {
        QCOMPARE(f.screen<AuthScreen>(), prepared.data());
        QTRY_VERIFY(prepared->isVisible());
        QVERIFY(!prepared->confirmField());
        QTRY_VERIFY(prepared->isAncestorOf(f.root->window()->focusWidget()));
        QCOMPARE(f.root->findChildren<AuthScreen *>().size(), 1);
    }
}

void RootViewTest::startScreenShownWaitsForTheScreenOfTheFirstCheck_data()
{
    addFirstCheckRows();
}

void RootViewTest::startScreenShownWaitsForTheScreenOfTheFirstCheck()
{
    QFETCH(bool, firstLaunch);
    ShellFixture f;
    f.vault.delayMs = 800;
    f.start(firstLaunch, QSize(900, 700), false);
    // The spies are created after start, and firstFrame.wait spins the event loop until the first
    // frame is signalled.
    QSignalSpy firstFrame(f.root.get(), &DrennvaleApp::firstFrameShown);
    QSignalSpy startScreen(f.root.get(), &DrennvaleApp::startScreenShown);
    // The spinner's frame, and the unlock screen prepared behind it, are not the start screen.
    QVERIFY(firstFrame.wait());
    QTRY_VERIFY(f.root->findChild<AuthScreen *>());
    QCoreApplication::processEvents();
    QCOMPARE(f.providers->auth().state(), AuthState::initial);
    // The first frame has been shown, yet the start screen signal has not fired while the check is
    // pending.
    QCOMPARE(startScreen.count(), 0);

    // The screen the check leads to, once it has been painted.
    QTRY_VERIFY(f.providers->auth().state() != AuthState::initial);
    QTRY_COMPARE(startScreen.count(), 1);
    QVERIFY(f.root->firstScreen()->isVisible());
    if (firstLaunch)
        QVERIFY(f.screen<OnboardingScreen>());
    else
        QVERIFY(f.screen<AuthScreen>());
    if (!firstLaunch) {
        // Once per run: opening the vault shows another screen but is no second start.
        TaskRunner::run(f.providers->auth().unlockWithPassword(f.vault.password));
        QTRY_VERIFY(f.screen<MainScreen>());
        // 50 ms gives any late second signal time to arrive.
        QTest::qWait(50);
        QCOMPARE(startScreen.count(), 1);
    }
}

void RootViewTest::slowUnlockShowsTheVaultScreensBuiltMeanwhileAndLoadsThemOnce_data()
{
    QTest::addColumn<bool>("wrongPasswordFirst");
    QTest::newRow("right password") << false;
    QTest::newRow("wrong password, then the right one") << true;
}

void RootViewTest::slowUnlockShowsTheVaultScreensBuiltMeanwhileAndLoadsThemOnce()
{
    QFETCH(bool, wrongPasswordFirst);
    ShellFixture f;
    f.start(false);
    QVERIFY(f.screen<AuthScreen>());
    QList<MemoryVaultItemSource *> sources;
    // Each vault tab built is recorded, so the test can count how many were built and how often
    // each loaded.
    f.providers->vaultTab = [&sources](AppProviders &p, QWidget *parent) -> QWidget * {
        auto source = std::make_unique<MemoryVaultItemSource>();
        source->add(QStringLiteral("item-1"), QStringLiteral("Item 1"));
        sources << source.get();
        return new VaultScreen(p, std::move(source), parent);
    };
    // The unlock's answer comes long after the screens could be built.
    f.vault.delayMs = 600;
    QPointer<MainScreen> prepared;
    const auto unlockBuildingMeanwhile = [&](const QString &password) {
        bool done = false;
        // Named: a coroutine reads its lambda's captures through the lambda, which must outlive it.
        const auto unlock = [&]() -> QCoro::Task<void> {
            (void)co_await f.providers->auth().unlockWithPassword(password);
            done = true;
        };
        // Calling the lambda starts the unlock, and the QTRY waits below run the event loop that
        // carries it on.
        auto unlocking = unlock();
        // Built hidden while the unlock runs; nothing is read from the store yet, and keys go on
        // reaching the unlock screen.
        QTRY_VERIFY(f.root->findChild<MainScreen *>());
        // On the second attempt, the main screen found must be the one built during the first
        // attempt, not a new one.
        QVERIFY(!prepared || f.root->findChild<MainScreen *>() == prepared);
        prepared = f.root->findChild<MainScreen *>();
        QVERIFY(!done);
        QVERIFY(!prepared->isVisible());
        QVERIFY(f.screen<AuthScreen>());
        QVERIFY(!prepared->isAncestorOf(f.root->window()->focusWidget()));
        // One source and zero loads: building the screen reads nothing from the store.
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources.first()->loads, 0);
        QTRY_VERIFY(done);
    };
    if (wrongPasswordFirst) {
        unlockBuildingMeanwhile(QStringLiteral("not the password"));
        // A wrong password leaves the vault locked, while the hidden main screen is kept.
        QCOMPARE(f.providers->auth().state(), AuthState::locked);
        QCoreApplication::processEvents();
        // Kept for the next attempt, still unread.
        QVERIFY(prepared);
        QVERIFY(!prepared->isVisible());
        QCOMPARE(sources.first()->loads, 0);
    }
    unlockBuildingMeanwhile(f.vault.password);
    QCOMPARE(f.providers->auth().state(), AuthState::unlocked);
    // The prepared shell is what gets shown, and only then does it load its source, once.
    QCOMPARE(f.screen<MainScreen>(), prepared.data());
    QTRY_VERIFY(prepared->isVisible());
    QTRY_COMPARE(sources.first()->loads, 1);
    // 100 ms lets a late rebuild or second load show up before the counts are checked.
    QTest::qWait(100);
    QCOMPARE(sources.size(), 1);
    QCOMPARE(sources.first()->loads, 1);
    QCOMPARE(f.root->findChildren<MainScreen *>().size(), 1);
}

QTEST_MAIN(RootViewTest)
#include "tst_root_view.moc"
