/*
 * Drives AccessGuard with fakes for the vault, preferences, clipboard, lifecycle and clock, plus a
 * recording sync scheduler, and checks when it locks, covers the window and starts or stops sync.
 * Each test builds a Fixture. The Fixture waits for the first check to reach locked and, by
 * default, unlocks with the vault's password, so each case starts from a known access state. Idle
 * time passes on the fake clock and is checked by calling checkIdle by hand, because the periodic
 * check is set to an hour. Lifecycle changes are pushed through the fake source. Results are read
 * from the auth state, the vault's lock count, clipboard clears and what the sync scheduler
 * recorded.
 */
#include "features/shell/AccessGuard.h"
#include "services/sync/SyncScheduler.h"
#include "state/AuthNotifier.h"
#include "state/AutoLockNotifier.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Records what the guard asks of sync instead of syncing: each scheduled delay in order, how many
// cancels there were, and the silent sign-in callback the guard registers. A test can then call
// that callback itself with true or false, as the sync service would.
class RecordingSync final : public SyncScheduler {
public:
    QList<int> scheduled;
    int cancels = 0;
    std::function<void(bool)> silentAuth;
    void schedule(int delayMs) override { scheduled.append(delayMs); }
    void cancel() override { ++cancels; }
    void setOnSilentAuth(std::function<void(bool)> callback) override { silentAuth = std::move(callback); }
};

// One minute in milliseconds, the unit of the fake clock. For example, 5 * kMinute - 1000 is
// 299000 ms, one second short of five minutes.
constexpr qint64 kMinute = 60'000;

} // namespace

// Idle lock, lock on hide or pause, the privacy cover and automatic sync's ties to the access
// state, driven by a fake clock and a fake lifecycle source.
class AccessGuardTest : public QObject {
    Q_OBJECT

private slots:
    void idleLocksOnlyAfterTheChosenMinutes_data();
    void idleLocksOnlyAfterTheChosenMinutes();
    void idleTimeIgnoresTheWallClock_data();
    void idleTimeIgnoresTheWallClock();
    void idleClearsClipboardBeforeLocking();
    void activityRestartsTheIdleTime();
    void lifecycleCoversAndLocks_data();
    void lifecycleCoversAndLocks();
    void unlockEndingInTheBackgroundLocks_data();
    void unlockEndingInTheBackgroundLocks();
    void ignoreLifecycleKeepsTheVaultOpen();
    void resumeClearsTheFlagLater();
    void silentSignInRestoresTheFlag_data();
    void silentSignInRestoresTheFlag();
    void unlockSchedulesOneSyncAndLockCancels();

private:
    // The fakes are held by value and the notifiers and guard by unique_ptr. Members are destroyed
    // in reverse order of declaration, so the guard goes first, before the notifiers and fakes it
    // was given references to.
    struct Fixture {
        FakeVaultAccess vault;
        InMemoryPreferences preferences;
        FakeSecretClipboard clipboard;
        FakeLifecycleSource lifecycle;
        FakeClock clock;
        RecordingSync sync;
        std::unique_ptr<AuthNotifier> auth;
        std::unique_ptr<AutoLockNotifier> autoLock;
        std::unique_ptr<AccessGuard> guard;

        // minutes goes into the preference the auto-lock notifier reads, and 0 is the setting that
        // never locks. With unlock false the fixture stops at locked, for tests that run their own
        // unlock.
        explicit Fixture(bool unlock = true, int minutes = 5)
        {
            // Not a first launch, so the first check can end in the locked state that the wait
            // below expects.
            vault.firstLaunch = false;
            preferences.setInt(QStringLiteral("auto_lock_minutes"), minutes);
            auth = std::make_unique<AuthNotifier>(vault);
            autoLock = std::make_unique<AutoLockNotifier>(preferences);
            AccessGuard::Timing timing;
            timing.idleCheckIntervalMs = 3'600'000; // the test ticks by hand
            // Short enough for the QTRY in resumeClearsTheFlagLater to see the flag drop, yet long
            // enough that the flag is still set right after resuming.
            timing.ignoreLifecycleResetDelayMs = 20;
            guard = std::make_unique<AccessGuard>(*auth, *autoLock, clipboard, lifecycle, clock, &sync, timing);
            (void)QTest::qWaitFor([this] { return auth->state() == AuthState::locked; });
            if (unlock)
                TaskRunner::run(auth->unlockWithPassword(vault.password));
        }
    };
};

void AccessGuardTest::idleLocksOnlyAfterTheChosenMinutes_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<bool>("locks");
    // A limit of 0 never locks, even after a day. The five-minute rows bracket the limit: 299000
    // ms stays open and 300000 ms locks, so reaching the limit exactly is enough.
    QTest::newRow("never, after a day") << 0 << 24 * 60 * kMinute << false;
    QTest::newRow("5 min, after 4:59") << 5 << 5 * kMinute - 1000 << false;
    QTest::newRow("5 min, after 5:00") << 5 << 5 * kMinute << true;
    QTest::newRow("1 min, after 1:10") << 1 << 70'000LL << true;
}

void AccessGuardTest::idleLocksOnlyAfterTheChosenMinutes()
{
    QFETCH(int, minutes);
    QFETCH(qint64, idleMs);
    QFETCH(bool, locks);
    Fixture f(true, minutes);
    // Marks activity at the current fake time, so idleMs alone is the span the check measures.
    f.guard->markActivity();
    f.clock.advance(idleMs);
    f.guard->checkIdle();
    QCOMPARE(f.auth->state(), locks ? AuthState::locked : AuthState::unlocked);
    // A lock caused by idle time clears the clipboard exactly once; without a lock there is no
    // clear.
    QCOMPARE(f.clipboard.clears, locks ? 1 : 0);
}

// The user (or the time service) setting the wall clock neither delays nor hastens the idle lock.
void AccessGuardTest::idleTimeIgnoresTheWallClock_data()
{
    QTest::addColumn<qint64>("wallClockShiftMs");
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<bool>("locks");
    // With a one-minute limit, setting the wall clock back an hour or a day still locks after 70 s
    // idle, and setting it forward an hour does not lock after 10 s. Idle is therefore elapsed
    // time, not a difference between wall-clock readings.
    QTest::newRow("set back an hour, idle 1:10") << -60 * kMinute << 70'000LL << true;
    QTest::newRow("set back a day, idle 1:10") << -24 * 60 * kMinute << 70'000LL << true;
    QTest::newRow("set forward an hour, idle 0:10") << 60 * kMinute << 10'000LL << false;
}

void AccessGuardTest::idleTimeIgnoresTheWallClock()
{
    QFETCH(qint64, wallClockShiftMs);
    QFETCH(qint64, idleMs);
    QFETCH(bool, locks);
    Fixture f(true, 1);
    f.guard->markActivity();
    // set stands for someone changing the clock, and advance for time really passing, which is the
    // only time the idle check should count.
    f.clock.set(f.clock.nowMs() + wallClockShiftMs);
    f.clock.advance(idleMs);
    f.guard->checkIdle();
    QCOMPARE(f.auth->state(), locks ? AuthState::locked : AuthState::unlocked);
}

void AccessGuardTest::idleClearsClipboardBeforeLocking()
{
    Fixture f;
    AuthState stateAtClear = AuthState::initial;
    // Records the auth state at the moment of clearing, which shows the clipboard is wiped while
    // still unlocked, before the lock.
    f.clipboard.onClear = [&] { stateAtClear = f.auth->state(); };
    // No markActivity here: six minutes from the fixture's start is past the default limit of
    // five.
    f.clock.advance(6 * kMinute);
    f.guard->checkIdle();
    QCOMPARE(stateAtClear, AuthState::unlocked);
    QCOMPARE(f.auth->state(), AuthState::locked);
}

void AccessGuardTest::activityRestartsTheIdleTime()
{
    Fixture f;
    f.clock.advance(4 * kMinute);
    f.guard->markActivity();
    f.clock.advance(4 * kMinute);
    // 4 + 4 minutes would pass the limit of five, but the mark in between restarts the count, so
    // only 4 have passed.
    f.guard->checkIdle();
    QCOMPARE(f.auth->state(), AuthState::unlocked);
    // Resuming counts as activity too.
    f.clock.advance(4 * kMinute);
    f.lifecycle.set(AppLifecycleState::inactive);
    f.lifecycle.set(AppLifecycleState::resumed);
    // Without the reset on resume this would be 4 + 4 + 2 = 10 minutes since the last mark and
    // would lock. Counting from the resume, it is 2 minutes.
    f.clock.advance(2 * kMinute);
    f.guard->checkIdle();
    QCOMPARE(f.auth->state(), AuthState::unlocked);
}

void AccessGuardTest::lifecycleCoversAndLocks_data()
{
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<AppLifecycleState>("state");
    QTest::addColumn<bool>("cover");
    QTest::addColumn<bool>("locks");
    // Hidden and paused cover the window and lock when unlocked. Inactive does neither. Hidden
    // while already locked covers the window but sends the vault no lock.
    QTest::newRow("hidden while unlocked") << true << AppLifecycleState::hidden << true << true;
    QTest::newRow("paused while unlocked") << true << AppLifecycleState::paused << true << true;
    QTest::newRow("inactive while unlocked") << true << AppLifecycleState::inactive << false << false;
    QTest::newRow("hidden while locked") << false << AppLifecycleState::hidden << true << false;
}

void AccessGuardTest::lifecycleCoversAndLocks()
{
    QFETCH(bool, unlocked);
    QFETCH(AppLifecycleState, state);
    QFETCH(bool, cover);
    QFETCH(bool, locks);
    Fixture f(unlocked);
    // Lock calls are counted from this point, after setup.
    const int locksBefore = f.vault.lockCalls;
    f.lifecycle.set(state);
    QCOMPARE(f.guard->privacyCover(), cover);
    QCOMPARE(f.vault.lockCalls - locksBefore, locks ? 1 : 0);
    // The vault is unlocked afterwards only if it started unlocked and nothing locked it.
    QCOMPARE(f.auth->state(), unlocked && !locks ? AuthState::unlocked : AuthState::locked);
    // Resuming removes the cover in every row.
    f.lifecycle.set(AppLifecycleState::resumed);
    QVERIFY(!f.guard->privacyCover());
}

void AccessGuardTest::unlockEndingInTheBackgroundLocks_data()
{
    QTest::addColumn<AppLifecycleState>("state");
    QTest::addColumn<bool>("ignoreLifecycle");
    QTest::addColumn<bool>("locks");
    // The same lifecycle states as above, plus a hide while ignoreLifecycle is set, which must not
    // lock.
    QTest::newRow("hidden") << AppLifecycleState::hidden << false << true;
    QTest::newRow("screen locked") << AppLifecycleState::paused << false << true;
    QTest::newRow("inactive") << AppLifecycleState::inactive << false << false;
    QTest::newRow("hidden while a sheet holds the flag") << AppLifecycleState::hidden << true << false;
}

// The window goes away (or the screen locks) while the password is still being checked; the
// unlock that then succeeds must not leave the vault open behind the hidden window.
void AccessGuardTest::unlockEndingInTheBackgroundLocks()
{
    QFETCH(AppLifecycleState, state);
    QFETCH(bool, ignoreLifecycle);
    QFETCH(bool, locks);
    // Starts locked, so that the unlock below is still running when the lifecycle changes.
    Fixture f(false);
    // A 30 ms delay keeps the unlock pending across the lifecycle change.
    f.vault.delayMs = 30;
    f.auth->ignoreLifecycle = ignoreLifecycle;
    QSignalSpy changes(f.auth.get(), &AuthNotifier::stateChanged);
    // The unlock is started, and the lifecycle changes before the task is run to its end.
    auto unlock = f.auth->unlockWithPassword(f.vault.password);
    f.lifecycle.set(state);
    QCOMPARE(f.auth->state(), AuthState::locked); // nothing to lock yet
    QVERIFY(TaskRunner::run(std::move(unlock)));
    QCOMPARE(f.auth->state(), locks ? AuthState::locked : AuthState::unlocked);
    QCOMPARE(f.vault.unlocked, !locks);
    // Two state changes when it locks (to unlocked, then back to locked), and one when it stays
    // unlocked.
    QCOMPARE(changes.size(), locks ? 2 : 1);
    if (locks) // no sync pass was left scheduled
        QVERIFY(f.sync.cancels > 0);
}

void AccessGuardTest::ignoreLifecycleKeepsTheVaultOpen()
{
    Fixture f;
    // While the flag is set, hiding neither covers nor locks, and idle time neither locks nor
    // clears the clipboard.
    f.auth->ignoreLifecycle = true;
    f.lifecycle.set(AppLifecycleState::hidden);
    QVERIFY(!f.guard->privacyCover());
    QCOMPARE(f.auth->state(), AuthState::unlocked);
    // An hour of idle time, twelve times the limit, still does not lock.
    f.clock.advance(60 * kMinute);
    f.guard->checkIdle();
    QCOMPARE(f.auth->state(), AuthState::unlocked);
    QCOMPARE(f.clipboard.clears, 0);
}

void AccessGuardTest::resumeClearsTheFlagLater()
{
    Fixture f;
    f.auth->ignoreLifecycle = true;
    f.lifecycle.set(AppLifecycleState::hidden);
    f.lifecycle.set(AppLifecycleState::resumed);
    // Resuming does not clear the flag at once. It drops after ignoreLifecycleResetDelayMs (20 ms
    // here), and QTRY_VERIFY polls until it does.
    QVERIFY(f.auth->ignoreLifecycle);
    QTRY_VERIFY(!f.auth->ignoreLifecycle);
    QCOMPARE(f.auth->state(), AuthState::unlocked);
}

void AccessGuardTest::silentSignInRestoresTheFlag_data()
{
    QTest::addColumn<bool>("before");
    QTest::newRow("flag clear") << false;
    QTest::newRow("flag set") << true;
}

void AccessGuardTest::silentSignInRestoresTheFlag()
{
    QFETCH(bool, before);
    Fixture f;
    // The guard has registered its callback on the scheduler by the time the fixture is built.
    QVERIFY(f.sync.silentAuth);
    f.auth->ignoreLifecycle = before;
    // true sets the flag whatever it held before, so a hide during the sign-in does not lock.
    // false puts back the earlier value, and both rows check that.
    f.sync.silentAuth(true);
    QVERIFY(f.auth->ignoreLifecycle);
    f.lifecycle.set(AppLifecycleState::hidden);
    QCOMPARE(f.auth->state(), AuthState::unlocked);
    f.sync.silentAuth(false);
    QCOMPARE(f.auth->ignoreLifecycle, before);
}

void AccessGuardTest::unlockSchedulesOneSyncAndLockCancels()
{
    Fixture f(false);
    // Counts the guard's signals to return the shell to its first route.
    QSignalSpy back(f.guard.get(), &AccessGuard::returnToFirstRoute);
    TaskRunner::run(f.auth->unlockWithPassword(f.vault.password));
    // A second setUnlocked after the unlock has already finished still leaves a single scheduled
    // pass of 2000 ms.
    f.auth->setUnlocked();
    QCOMPARE(f.sync.scheduled, (QList<int>{2000}));
    const int cancelsBefore = f.sync.cancels;
    // lock(true) cancels the pending pass once and sends returnToFirstRoute once.
    f.auth->lock(true);
    QCOMPARE(f.sync.cancels, cancelsBefore + 1);
    QCOMPARE(back.size(), 1);
}

QTEST_GUILESS_MAIN(AccessGuardTest)
#include "tst_access_guard.moc"
