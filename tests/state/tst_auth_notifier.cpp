/*
 * Each test builds a FakeVaultAccess, sets the flags that choose its answers, and hands it to an
 * AuthNotifier. It then waits, through settle, for the notifier's first check, which starts by
 * itself after construction. The asynchronous actions are driven to completion with
 * TaskRunner::run, which hands back their result or lets their exception out. The tests then check
 * the resulting AuthState, the stateChanged signals counted by QSignalSpy, and the fake's own
 * counters.
 */
#include "platform/SecureStore.h"
#include "state/AuthNotifier.h"
#include "support/FakeVaultAccess.h"

#include "support/TaskRunner.h"

#include <QSignalSpy>
#include <QTest>

// The access state machine over a fake key hierarchy.
class AuthNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void firstCheckChoosesOnboardingOrLocked_data();
    void firstCheckChoosesOnboardingOrLocked();
    void failedFirstCheckStaysInitialAndCanBeRetried();
    void setupKeepsRecoveryKeyUntilCompleted();
    void failedSetupChangesNothing();
    void unlockWithPassword();
    void biometricErrorsBecomeFalse();
    void lockRespectsIgnoreLifecycle_data();
    void lockRespectsIgnoreLifecycle();
    void settingSameStateTellsNobody();
    void resetWithWrongRecoveryKeyStaysLocked();
};

namespace {
// QTRY_VERIFY polls with the event loop running until the first check has either left initial or
// been marked failed; reading the state before that would race the check.
void settle(AuthNotifier &notifier)
{
    QTRY_VERIFY(notifier.state() != AuthState::initial || notifier.initialCheckFailed());
}
} // namespace

void AuthNotifierTest::firstCheckChoosesOnboardingOrLocked_data()
{
    QTest::addColumn<bool>("firstLaunch");
    QTest::addColumn<AuthState>("expected");
    QTest::newRow("no vault") << true << AuthState::onboarding;
    QTest::newRow("vault exists") << false << AuthState::locked;
}

void AuthNotifierTest::firstCheckChoosesOnboardingOrLocked()
{
    QFETCH(bool, firstLaunch);
    QFETCH(AuthState, expected);
    FakeVaultAccess vault;
    vault.firstLaunch = firstLaunch;
    // The small delay keeps the check from finishing before the state is read as initial just
    // below.
    vault.delayMs = 5;
    AuthNotifier notifier(vault);
    QCOMPARE(notifier.state(), AuthState::initial);
    // The spy is attached after construction but before settling, so it counts only the move out
    // of initial: exactly one signal.
    QSignalSpy changes(&notifier, &AuthNotifier::stateChanged);
    settle(notifier);
    QCOMPARE(notifier.state(), expected);
    QCOMPARE(changes.size(), 1);
}

void AuthNotifierTest::failedFirstCheckStaysInitialAndCanBeRetried()
{
    FakeVaultAccess vault;
    vault.firstLaunch = false;
    // Only the next call throws, so the first check fails while the retry below succeeds.
    vault.failNext = std::make_exception_ptr(SecureStoreError("keyring locked"));
    AuthNotifier notifier(vault);
    settle(notifier);
    QCOMPARE(notifier.state(), AuthState::initial);
    QVERIFY(notifier.initialCheckFailed());
    // retryInitialCheck starts the check again, settle waits for it, and a success clears the
    // failed flag.
    notifier.retryInitialCheck();
    settle(notifier);
    QCOMPARE(notifier.state(), AuthState::locked);
    QVERIFY(!notifier.initialCheckFailed());
}

void AuthNotifierTest::setupKeepsRecoveryKeyUntilCompleted()
{
    FakeVaultAccess vault;
    AuthNotifier notifier(vault);
    settle(notifier);
    // showSetup changes the state at once, without a task. The recovery key then stays readable
    // until completeSetup clears it.
    notifier.showSetup();
    QCOMPARE(notifier.state(), AuthState::firstLaunch);
    TaskRunner::run(notifier.setupMasterPassword(QStringLiteral("pw")));
    QCOMPARE(notifier.state(), AuthState::showingRecoveryKey);
    QCOMPARE(notifier.pendingRecoveryKey(), std::optional<QString>(vault.recoveryKey));
    TaskRunner::run(notifier.completeSetup());
    QCOMPARE(notifier.state(), AuthState::unlocked);
    QVERIFY(!notifier.pendingRecoveryKey());
}

void AuthNotifierTest::failedSetupChangesNothing()
{
    FakeVaultAccess vault;
    AuthNotifier notifier(vault);
    settle(notifier);
    notifier.showSetup();
    vault.failNext = std::make_exception_ptr(SecureStoreError("no keyring"));
    // The fake's exception leaves through TaskRunner::run, and the failed attempt keeps neither a
    // new state nor a recovery key.
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, TaskRunner::run(notifier.setupMasterPassword(QStringLiteral("pw"))));
    QCOMPARE(notifier.state(), AuthState::firstLaunch);
    QVERIFY(!notifier.pendingRecoveryKey());
}

void AuthNotifierTest::unlockWithPassword()
{
    FakeVaultAccess vault;
    vault.firstLaunch = false;
    AuthNotifier notifier(vault);
    settle(notifier);
    // A wrong password returns false instead of throwing, and the vault stays locked.
    QVERIFY(!TaskRunner::run(notifier.unlockWithPassword(QStringLiteral("wrong"))));
    QCOMPARE(notifier.state(), AuthState::locked);
    QVERIFY(TaskRunner::run(notifier.unlockWithPassword(vault.password)));
    QCOMPARE(notifier.state(), AuthState::unlocked);
}

void AuthNotifierTest::biometricErrorsBecomeFalse()
{
    FakeVaultAccess vault;
    vault.firstLaunch = false;
    // biometricThrows makes the fake throw, and unlockWithBiometrics turns that into false with
    // the state still locked. biometricAnswer is what the fake answers when it does not throw.
    vault.biometricThrows = true;
    AuthNotifier notifier(vault);
    settle(notifier);
    QVERIFY(!TaskRunner::run(notifier.unlockWithBiometrics()));
    QCOMPARE(notifier.state(), AuthState::locked);
    vault.biometricThrows = false;
    vault.biometricAnswer = true;
    QVERIFY(TaskRunner::run(notifier.unlockWithBiometrics()));
    QCOMPARE(notifier.state(), AuthState::unlocked);
}

void AuthNotifierTest::lockRespectsIgnoreLifecycle_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("locks");
    QTest::newRow("flag clear") << false << false << true;
    // Only the middle row keeps the vault open: ignoreLifecycle blocks a plain lock but not a
    // forced one.
    QTest::newRow("flag set") << true << false << false;
    QTest::newRow("flag set, forced") << true << true << true;
}

void AuthNotifierTest::lockRespectsIgnoreLifecycle()
{
    QFETCH(bool, ignore);
    QFETCH(bool, force);
    QFETCH(bool, locks);
    FakeVaultAccess vault;
    vault.firstLaunch = false;
    AuthNotifier notifier(vault);
    settle(notifier);
    QVERIFY(TaskRunner::run(notifier.unlockWithPassword(vault.password)));
    notifier.ignoreLifecycle = ignore;
    notifier.lock(force);
    QCOMPARE(notifier.state(), locks ? AuthState::locked : AuthState::unlocked);
    // A lock also locks the fake exactly once and clears ignoreLifecycle, so a later plain lock is
    // not skipped.
    QCOMPARE(vault.unlocked, !locks);
    QCOMPARE(vault.lockCalls, locks ? 1 : 0);
    if (locks)
        QVERIFY(!notifier.ignoreLifecycle);
}

void AuthNotifierTest::settingSameStateTellsNobody()
{
    FakeVaultAccess vault;
    vault.firstLaunch = false;
    AuthNotifier notifier(vault);
    settle(notifier);
    QSignalSpy changes(&notifier, &AuthNotifier::stateChanged);
    // From locked, the first call changes the state and signals; the second finds it already
    // unlocked and emits nothing.
    notifier.setUnlocked();
    notifier.setUnlocked();
    QCOMPARE(changes.size(), 1);
}

void AuthNotifierTest::resetWithWrongRecoveryKeyStaysLocked()
{
    FakeVaultAccess vault;
    vault.firstLaunch = false;
    AuthNotifier notifier(vault);
    settle(notifier);
    // A wrong recovery key returns false and keeps the lock; the fake's own key resets the
    // password and unlocks.
    QVERIFY(
        !TaskRunner::run(notifier.resetMasterPasswordWithRecoveryKey(QStringLiteral("WRONG"), QStringLiteral("new"))));
    QCOMPARE(notifier.state(), AuthState::locked);
    QVERIFY(TaskRunner::run(notifier.resetMasterPasswordWithRecoveryKey(vault.recoveryKey, QStringLiteral("new"))));
    QCOMPARE(notifier.state(), AuthState::unlocked);
}

QTEST_GUILESS_MAIN(AuthNotifierTest)
#include "tst_auth_notifier.moc"
