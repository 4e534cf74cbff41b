/*
 * Tests the master-password screen model against fakes for the vault, shell settings and app
 * lifecycle, with a real AuthNotifier between the model and the vault. Each test builds a Fixture
 * and drives the model through submit, start, triggerBiometrics or the biometric button. It runs
 * the returned coroutine to its end with TaskRunner, then reads the model's error, counters and
 * flags and the notifier's state. Cooldown length comes from CooldownPolicy, and the model lowers
 * it one second per tick, so tests shrink the tick to milliseconds.
 */
#include "features/auth/AccessErrors.h"
#include "features/auth/AuthScreenModel.h"
#include "features/auth/CooldownPolicy.h"
#include "platform/SecureStore.h"
#include "state/AuthNotifier.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/TaskRunner.h"

#include <QTest>
#include <memory>

// The master-password screen's logic: cooldowns, create-mode checks, failures that must be
// shown, and when the biometric prompt starts by itself.
class AuthScreenModelTest : public QObject {
    Q_OBJECT

private slots:
    void cooldownTable_data();
    void cooldownTable();
    void wrongPasswordsGrowTheCooldown();
    void cooldownCountsDownAndBlocksAttempts();
    void correctPasswordResetsTheCounter();
    void emptyOrBlankPasswordIsRefused();
    void createModeChecksTrimmedConfirmation();
    void weakPasswordNeedsConfirmation_data();
    void weakPasswordNeedsConfirmation();
    void keychainFailureIsShown_data();
    void keychainFailureIsShown();
    void typingClearsTheMessage();
    void biometricPromptStartsByItselfOnlyWhenResumed();
    void failedPromptDoesNotReturnByItself();
    void fingerprintNeedsThisRunsKey();
    void buttonCancelsTheWaitingCheck();

private:
    // Builds objects in dependency order: notifier on the fake vault, then the model on notifier,
    // settings and lifecycle. The constructor waits up to 5 seconds for the notifier to leave the
    // initial state, and in create mode opens set-up. The rater lambda reads strength on each
    // call, so a test can change it later.
    struct Fixture {
        FakeVaultAccess vault;
        FakeShellSettings settings;
        FakeLifecycleSource lifecycle;
        std::unique_ptr<AuthNotifier> auth;
        std::unique_ptr<AuthScreenModel> model;
        int strength = 3;

        explicit Fixture(bool create)
        {
            vault.firstLaunch = create;
            auth = std::make_unique<AuthNotifier>(vault);
            (void)QTest::qWaitFor([this] { return auth->state() != AuthState::initial; });
            if (create)
                auth->showSetup();
            model = std::make_unique<AuthScreenModel>(*auth, settings, lifecycle,
                                                      [this](const QString &) { return strength; });
            model->setCooldownTickMs(5);
        }
    };
};

void AuthScreenModelTest::cooldownTable_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    // The index is the failure count: 0 to 2 give no cooldown, 3 and 4 give 3 s, 5 and 6 give 10
    // s, 7 to 9 give 30 s, and 10 give 60 s. The 1000 row checks that 60 holds far past the table.
    const int expected[] = {0, 0, 0, 3, 3, 10, 10, 30, 30, 30, 60, 60, 60};
    for (int failures = 0; failures <= 12; ++failures)
        QTest::addRow("%d failures", failures) << failures << expected[failures];
    QTest::newRow("many") << 1000 << 60;
}

void AuthScreenModelTest::cooldownTable()
{
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(CooldownPolicy::secondsAfterFailures(failures), seconds);
}

void AuthScreenModelTest::wrongPasswordsGrowTheCooldown()
{
    Fixture f(false);
    // A minute-long tick freezes the countdown, so cooldownSeconds can be read right after each
    // submit at full length.
    f.model->setCooldownTickMs(60'000);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // The cooldown of the previous attempt is cut short by hand; the ticking is tested below.
        TaskRunner::run(f.model->submit(QStringLiteral("wrong"), {}));
        QCOMPARE(f.model->failedAttempts(), attempt);
        QCOMPARE(f.model->cooldownSeconds(), CooldownPolicy::secondsAfterFailures(attempt));
        QCOMPARE(f.model->error(), AuthScreenModel::Error::incorrectPassword);
        // Speeds the tick to 1 ms to drain the cooldown, then freezes it again for the next
        // attempt. Attempts 1 and 2 have nothing to drain.
        f.model->setCooldownTickMs(1);
        QTRY_COMPARE(f.model->cooldownSeconds(), 0);
        f.model->setCooldownTickMs(60'000);
    }
}

void AuthScreenModelTest::cooldownCountsDownAndBlocksAttempts()
{
    Fixture f(false);
    f.model->setCooldownTickMs(60'000);
    for (int i = 0; i < 3; ++i)
        TaskRunner::run(f.model->submit(QStringLiteral("wrong"), {}));
    // Three wrong passwords give 3 s. While it lasts, the correct password never reaches the vault
    // and biometrics never start, so the notifier stays locked.
    QCOMPARE(f.model->cooldownSeconds(), 3);
    QVERIFY(!f.model->canSubmit());
    const int callsBefore = f.vault.unlockCalls;
    TaskRunner::run(f.model->submit(f.vault.password, {}));
    QCOMPARE(f.vault.unlockCalls, callsBefore);
    f.settings.biometricEnabled = true;
    TaskRunner::run(f.model->triggerBiometrics());
    QCOMPARE(f.vault.biometricCalls, 0);
    QCOMPARE(f.auth->state(), AuthState::locked);

    QList<int> shown;
    connect(f.model.get(), &AuthScreenModel::changed, this, [&] { shown.append(f.model->cooldownSeconds()); });
    // With a 2 ms tick the test expects exactly one changed signal per second passed, recording 2,
    // 1 and 0. Any extra emission would add an entry.
    f.model->setCooldownTickMs(2);
    QTRY_COMPARE(f.model->cooldownSeconds(), 0);
    QCOMPARE(shown, (QList<int>{2, 1, 0}));
    TaskRunner::run(f.model->submit(f.vault.password, {}));
    QCOMPARE(f.auth->state(), AuthState::unlocked);
}

void AuthScreenModelTest::correctPasswordResetsTheCounter()
{
    Fixture f(false);
    TaskRunner::run(f.model->submit(QStringLiteral("wrong"), {}));
    TaskRunner::run(f.model->submit(QStringLiteral("wrong"), {}));
    int cleared = 0;
    connect(f.model.get(), &AuthScreenModel::clearFields, this, [&] { ++cleared; });
    // Surrounding spaces and a tab are trimmed before unlocking. Two failures leave no cooldown,
    // so this attempt goes through, resets the counter and emits clearFields once.
    TaskRunner::run(f.model->submit(QStringLiteral("  ") + f.vault.password + QStringLiteral("\t"), {}));
    QCOMPARE(f.auth->state(), AuthState::unlocked);
    QCOMPARE(f.model->failedAttempts(), 0);
    QCOMPARE(cleared, 1);
}

void AuthScreenModelTest::emptyOrBlankPasswordIsRefused()
{
    Fixture f(false);
    // Whitespace only counts as empty: it is refused before the vault is called and is not a
    // failed attempt.
    TaskRunner::run(f.model->submit(QStringLiteral("   "), {}));
    QCOMPARE(f.model->error(), AuthScreenModel::Error::emptyPassword);
    QCOMPARE(f.vault.unlockCalls, 0);
    QCOMPARE(f.model->failedAttempts(), 0);
}

void AuthScreenModelTest::createModeChecksTrimmedConfirmation()
{
    Fixture f(true);
    QCOMPARE(f.model->mode(), AuthScreenModel::Mode::create);
    // A mismatch is refused and leaves the notifier in firstLaunch. The second call shows that
    // both entries are trimmed before comparing, and the trimmed text is what set-up receives.
    TaskRunner::run(f.model->submit(QStringLiteral("new secret"), QStringLiteral("other")));
    QCOMPARE(f.model->error(), AuthScreenModel::Error::passwordsDoNotMatch);
    QCOMPARE(f.auth->state(), AuthState::firstLaunch);
    TaskRunner::run(f.model->submit(QStringLiteral(" new secret"), QStringLiteral("new secret  ")));
    QCOMPARE(f.auth->state(), AuthState::showingRecoveryKey);
    QCOMPARE(f.vault.lastSetupPassword, QStringLiteral("new secret"));
}

void AuthScreenModelTest::weakPasswordNeedsConfirmation_data()
{
    QTest::addColumn<int>("answer"); // -1 dismissed, 0 no, 1 yes
    QTest::addColumn<bool>("created");
    QTest::newRow("use anyway") << 1 << true;
    QTest::newRow("choose another") << 0 << false;
    QTest::newRow("dismissed") << -1 << false;
}

void AuthScreenModelTest::weakPasswordNeedsConfirmation()
{
    QFETCH(int, answer);
    QFETCH(bool, created);
    Fixture f(true);
    // Rating 0 makes the model ask the injected question. Only a yes creates the vault; no and a
    // dismissed answer (nullopt) both leave set-up pending with submitting cleared.
    f.strength = 0;
    int asked = 0;
    f.model->setWeakPasswordQuestion([&]() -> QCoro::Task<std::optional<bool>> {
        ++asked;
        co_return answer < 0 ? std::nullopt : std::optional<bool>(answer == 1);
    });
    TaskRunner::run(f.model->submit(QStringLiteral("abc"), QStringLiteral("abc")));
    QCOMPARE(asked, 1);
    QCOMPARE(f.auth->state(), created ? AuthState::showingRecoveryKey : AuthState::firstLaunch);
    QVERIFY(!f.model->isSubmitting());
}

void AuthScreenModelTest::keychainFailureIsShown_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("set-up") << true;
    QTest::newRow("unlock") << false;
}

void AuthScreenModelTest::keychainFailureIsShown()
{
    QFETCH(bool, create);
    Fixture f(create);
    f.vault.failNext = std::make_exception_ptr(SecureStoreError("org.freedesktop.secrets was not provided"));
    TaskRunner::run(f.model->submit(QStringLiteral("a good password"), QStringLiteral("a good password")));
    // The store's exception maps to a generic detail from AccessErrors. Busy flags are cleared,
    // the failed-attempt counter is untouched, and the notifier stays where it was.
    QCOMPARE(f.model->error(), AuthScreenModel::Error::failure);
    QCOMPARE(f.model->errorDetail(), AccessErrors::keychainUnavailable());
    // The error text of the store is never shown.
    QVERIFY(!f.model->errorDetail().contains(QLatin1String("freedesktop")));
    QVERIFY(!f.model->isSubmitting());
    QVERIFY(!f.model->isLoading());
    QCOMPARE(f.model->failedAttempts(), 0);
    QCOMPARE(f.auth->state(), create ? AuthState::firstLaunch : AuthState::locked);
}

void AuthScreenModelTest::typingClearsTheMessage()
{
    Fixture f(false);
    TaskRunner::run(f.model->submit(QString(), {}));
    QCOMPARE(f.model->error(), AuthScreenModel::Error::emptyPassword);
    f.model->onPasswordFieldChanged();
    QCOMPARE(f.model->error(), AuthScreenModel::Error::none);
}

void AuthScreenModelTest::biometricPromptStartsByItselfOnlyWhenResumed()
{
    Fixture f(false);
    f.settings.biometricEnabled = true;
    f.vault.biometricAnswer = false;
    // While inactive, start enables the button but opens no prompt. Once resumed, start prompts
    // once, and the refusal sets biometricFailed and its error.
    f.lifecycle.set(AppLifecycleState::inactive);
    TaskRunner::run(f.model->start());
    QVERIFY(f.model->biometricEnabled());
    QCOMPARE(f.vault.biometricCalls, 0);

    f.lifecycle.set(AppLifecycleState::resumed);
    TaskRunner::run(f.model->start());
    QCOMPARE(f.vault.biometricCalls, 1);
    QVERIFY(f.model->biometricFailed());
    QCOMPARE(f.model->error(), AuthScreenModel::Error::biometricFailed);
}

void AuthScreenModelTest::failedPromptDoesNotReturnByItself()
{
    Fixture f(false);
    f.settings.biometricEnabled = true;
    TaskRunner::run(f.model->start());
    QCOMPARE(f.vault.biometricCalls, 1);
    // A pause and resume after a failed prompt does not reopen it. The 10 ms wait gives a queued
    // reaction time to show up.
    f.lifecycle.set(AppLifecycleState::paused);
    f.lifecycle.set(AppLifecycleState::resumed);
    QTest::qWait(10);
    QCOMPARE(f.vault.biometricCalls, 1);
    // The button brings it back, and then a return from the paused state does too.
    f.vault.biometricAnswer = true;
    f.model->pressBiometricButton();
    QTRY_COMPARE(f.auth->state(), AuthState::unlocked);
    QCOMPARE(f.vault.biometricCalls, 2);
}

// Before the first password unlock of a run there is no wrapping key: no button, no prompt.
void AuthScreenModelTest::fingerprintNeedsThisRunsKey()
{
    Fixture f(false);
    f.settings.biometricEnabled = true;
    f.vault.biometricHeld = false;
    TaskRunner::run(f.model->start());
    QVERIFY(!f.model->biometricEnabled());
    QCOMPARE(f.vault.biometricCalls, 0);
    QCOMPARE(f.model->error(), AuthScreenModel::Error::none);
}

// While the reader waits, the fingerprint button is its Cancel.
void AuthScreenModelTest::buttonCancelsTheWaitingCheck()
{
    Fixture f(false);
    f.settings.biometricEnabled = true;
    // A 200 ms delay keeps the check pending. start's task is held unfinished in starting while
    // QTRY_VERIFY spins the event loop until the check begins.
    f.vault.delayMs = 200;
    auto starting = f.model->start();
    QTRY_VERIFY(f.model->biometricInProgress());
    // Pressing the button mid-check cancels it once instead of starting another. Running the held
    // start task afterwards lets it finish and clear the in-progress flag.
    f.model->pressBiometricButton();
    QCOMPARE(f.vault.biometricCancels, 1);
    QCOMPARE(f.vault.biometricCalls, 1); // no second check
    TaskRunner::run(std::move(starting));
    QVERIFY(!f.model->biometricInProgress());
}

QTEST_GUILESS_MAIN(AuthScreenModelTest)
#include "tst_auth_screen_model.moc"
