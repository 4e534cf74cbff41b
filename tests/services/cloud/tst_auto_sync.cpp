/*
 * Drives AutoSyncService on a FakeClock through a ManualTimer the service owns, so each wait is
 * passed by calling advance instead of sleeping. A FakeChooser decides which store a pass gets,
 * and the pass is a lambda that counts itself, raises writes change events, can hold for 50 ms,
 * and then throws or returns pulled. The test fields set before the timer fires decide what that
 * pass does. The cases cover the wait restarting on changes, the single follow-up after changes
 * during a pass, cancelling, the locked vault, the refresh counter, retries after passing failures
 * and the report of a failed silent sign-in.
 */
#include "core/RefreshCounter.h"
#include "services/cloud/AutoSyncService.h"
#include "services/cloud/SilentStoreChooser.h"
#include "support/InMemoryCloudStore.h"
#include "support/LogRecorder.h"
#include "support/ManualTimer.h"

#include <QCoroTimer>
#include <QTest>
#include <memory>

namespace {

// Hands out the store, or fails like a refused silent sign-in.
class FakeChooser final : public SilentStoreChooser {
public:
    // The store handed out; null means no usable store, and the pass then ends without running.
    CloudStorageProvider *store = nullptr;
    bool failSilentSignIn = false;
    int calls = 0;
    // Counts every call, so a test can tell whether a pass got as far as choosing a store.
    QCoro::Task<CloudStorageProvider *> silentProvider(SilentAuthHook onSilentAuth) override
    {
        ++calls;
        // Reports the start and the end of a silent sign-in to the hook, then fails with the
        // message the log line is expected to carry.
        if (failSilentSignIn) {
            onSilentAuth(true);
            onSilentAuth(false);
            throw std::runtime_error("Google Drive is not connected");
        }
        co_return store;
    }
};

} // namespace

// Automatic sync's timers and flags on a controllable clock, with passes that finish when the
// test lets them.
class AutoSyncTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void changesRestartTheWait();
    void triggersDuringAPassGiveExactlyOneFollowUp_data();
    void triggersDuringAPassGiveExactlyOneFollowUp();
    void unlockDelayIsReplacedByAChangeAndCancelled();
    void lockedVaultChoosesNoStore();
    void refreshCounterFollowsWhatThePassWrote_data();
    void refreshCounterFollowsWhatThePassWrote();
    void failingSilentSignInIsLoggedAndReported();
    void passFailedForAPassingReasonIsTriedAgainLater_data();
    void passFailedForAPassingReasonIsTriedAgainLater();

private:
    FakeClock clock;
    // Owned by the service; this pointer is kept only to advance it and read when it is due.
    ManualTimer *timer = nullptr;
    FakeChooser chooser;
    InMemoryCloudStore store;
    RefreshCounter refresh;
    // Answered by the last of the Dependencies; false stops a pass before it asks the chooser.
    bool keyLoaded = true;
    int passes = 0;
    bool holdPasses = false;
    // What a pass does: items it "writes" (change events) and whether it then fails.
    int writes = 0;
    bool failAfterWrites = false;
    // What a finished pass returns; an empty optional is a pass that stopped without a count.
    std::optional<int> pulled = 0;
    QString failure; // when set, every pass fails with it
    std::unique_ptr<AutoSyncService> service;
};

void AutoSyncTest::init()
{
    passes = 0;
    writes = 0;
    failAfterWrites = false;
    failure.clear();
    pulled = 0;
    holdPasses = false;
    keyLoaded = true;
    // QTest runs every slot on one object, so the chooser is reset to clear calls and flags left
    // by the previous test.
    chooser = FakeChooser();
    chooser.store = &store;
    // The raw pointer is taken before ownership moves into Dependencies.
    auto owned = std::make_unique<ManualTimer>(clock);
    timer = owned.get();
    service = std::make_unique<AutoSyncService>(
        AutoSyncService::Dependencies{std::move(owned), chooser,
                                      [this](CloudStorageProvider &) -> QCoro::Task<std::optional<int>> {
                                          // The pass body: counts itself, raises writes change
                                          // events as its own writes would, optionally holds, then
                                          // throws or returns pulled.
                                          ++passes;
                                          for (int i = 0; i < writes; ++i)
                                              service->onItemsChanged();
                                          // Not qCoro(timer, &QTimer::timeout): that binds the
                                          // signal's private tag to a null reference (UBSan).
                                          if (holdPasses)
                                              co_await QCoro::sleepFor(std::chrono::milliseconds(50));
                                          // Thrown after the writes, so a pass that wrote and then
                                          // failed can be told apart from one that failed before
                                          // writing.
                                          if (failAfterWrites)
                                              throw std::runtime_error("SocketException: Connection reset by peer");
                                          if (!failure.isEmpty())
                                              throw std::runtime_error(failure.toStdString());
                                          co_return pulled;
                                      },
                                      refresh, [this] { return keyLoaded; }});
}

void AutoSyncTest::changesRestartTheWait()
{
    // Changes 1000 ms apart, each restarting the wait: after the third the clock is 3000 past the
    // first change and the pass is due 5000 after the last one.
    for (int i = 0; i < 3; ++i) {
        service->onItemsChanged();
        timer->advance(1000);
    }
    QCOMPARE(passes, 0);
    // 3999 more puts the clock 1 ms short of that due time; the next 1 ms starts the pass.
    timer->advance(3999);
    QCOMPARE(passes, 0);
    timer->advance(1);
    QCOMPARE(passes, 1);
    QVERIFY(!service->isWaiting());
}

void AutoSyncTest::triggersDuringAPassGiveExactlyOneFollowUp_data()
{
    QTest::addColumn<int>("changes");
    QTest::newRow("one change") << 1;
    QTest::newRow("ten changes") << 10;
}

void AutoSyncTest::triggersDuringAPassGiveExactlyOneFollowUp()
{
    QFETCH(int, changes);
    // The held pass stays running while the changes below arrive.
    holdPasses = true;
    service->schedule(2000);
    timer->advance(2000);
    QVERIFY(service->running());
    for (int i = 0; i < changes; ++i)
        service->onItemsChanged();
    // Changes during a pass start no wait of their own.
    QVERIFY(!service->isWaiting());
    QVERIFY(QTest::qWaitFor([&] { return !service->running(); }));
    // Once the pass ends, exactly one wait of 5000 ms is due, whether one or ten changes came in.
    QVERIFY(service->isWaiting());
    QCOMPARE(timer->dueAt(), clock.nowMs() + 5000);
    holdPasses = false;
    timer->advance(5000);
    // The first pass and its single follow-up.
    QCOMPARE(passes, 2);
    QVERIFY(!service->isWaiting());
}

void AutoSyncTest::unlockDelayIsReplacedByAChangeAndCancelled()
{
    // A change 1000 ms into the 2000 ms delay replaces it with a 5000 ms wait from then, due 6000
    // after scheduling: nothing at 2500, the pass at 6000.
    service->schedule(2000);
    timer->advance(1000);
    service->onItemsChanged();
    timer->advance(1500);
    QCOMPARE(passes, 0);
    timer->advance(3500);
    QCOMPARE(passes, 1);

    service->schedule(2000);
    // Cancelling drops the scheduled wait; ten seconds later still only the earlier pass.
    service->cancel();
    timer->advance(10000);
    QCOMPARE(passes, 1);
}

void AutoSyncTest::lockedVaultChoosesNoStore()
{
    // With the key not loaded the chooser is never asked and no pass runs.
    keyLoaded = false;
    service->schedule(2000);
    timer->advance(2000);
    QCOMPARE(chooser.calls, 0);
    QCOMPARE(passes, 0);
    // No usable store: the pass ends without any sync and without a line of its own.
    keyLoaded = true;
    chooser.store = nullptr;
    LogRecorder log;
    service->schedule(10);
    timer->advance(10);
    QCOMPARE(chooser.calls, 1);
    QCOMPARE(passes, 0);
    // The recorder captures log lines written while it lives; an empty list shows a missing store
    // is not logged.
    QVERIFY(log.lines().isEmpty());
}

void AutoSyncTest::refreshCounterFollowsWhatThePassWrote_data()
{
    // Per row: change events the pass raises, whether it then throws, what it returns, and how
    // much the counter must rise.
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<std::optional<int>>("result");
    QTest::addColumn<int>("raised");
    // The counter rises by one when the pass wrote anything, at most once per pass: three writes
    // raise it by 1, a failure after writing still raises it, and no writes raise nothing.
    QTest::newRow("pulled nothing") << 0 << false << std::optional<int>(0) << 0;
    QTest::newRow("pulled three") << 3 << false << std::optional<int>(3) << 1;
    QTest::newRow("wrote two, then failed") << 2 << true << std::optional<int>() << 1;
    QTest::newRow("wrote one, then stopped (locked)") << 1 << false << std::optional<int>() << 1;
    QTest::newRow("failed before writing") << 0 << true << std::optional<int>() << 0;
}

void AutoSyncTest::refreshCounterFollowsWhatThePassWrote()
{
    QFETCH(int, written);
    QFETCH(bool, fails);
    QFETCH(std::optional<int>, result);
    QFETCH(int, raised);
    writes = written;
    failAfterWrites = fails;
    pulled = result;
    // Only the difference is compared, so earlier state of the shared counter does not matter.
    const int before = refresh.state();
    service->schedule(10);
    timer->advance(10);
    // Waits until the pass, which may have thrown, has ended before reading the counter.
    QVERIFY(QTest::qWaitFor([&] { return !service->running(); }));
    QCOMPARE(refresh.state() - before, raised);
}

void AutoSyncTest::passFailedForAPassingReasonIsTriedAgainLater_data()
{
    // Passing causes (a busy service, a rate limit, the network) are tried again; a refusal or a
    // signed-out store is not.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("triedAgain");
    QTest::newRow("a busy service") << QStringLiteral("OneDrive upload failed (503): Service unavailable") << true;
    QTest::newRow("a rate limit") << QStringLiteral("Google Drive request failed (429): Rate Limit Exceeded") << true;
    QTest::newRow("the network") << QStringLiteral("SocketException: Connection refused") << true;
    QTest::newRow("a refusal") << QStringLiteral("Google Drive request failed (403): Insufficient Permission") << false;
    QTest::newRow("signed out") << QStringLiteral("OneDrive is not connected") << false;
}

void AutoSyncTest::passFailedForAPassingReasonIsTriedAgainLater()
{
    QFETCH(QString, failure);
    QFETCH(bool, triedAgain);
    this->failure = failure;
    service->onItemsChanged();
    // The first pass comes the default delay after the change and fails with the row's message.
    timer->advance(AutoSyncService::kDefaultDelayMs);
    QCOMPARE(passes, 1);
    QCOMPARE(service->isWaiting(), triedAgain);
    if (!triedAgain)
        return;
    // The waits double.
    timer->advance(AutoSyncService::kRetryBaseMs - 1);
    QCOMPARE(passes, 1);
    timer->advance(1);
    QCOMPARE(passes, 2);
    QCOMPARE(service->retryDelayMs(), 2 * AutoSyncService::kRetryBaseMs);
    timer->advance(2 * AutoSyncService::kRetryBaseMs);
    QCOMPARE(passes, 3);
    // Once a pass works, there is no periodic sync.
    this->failure.clear();
    timer->advance(4 * AutoSyncService::kRetryBaseMs);
    QCOMPARE(passes, 4);
    QVERIFY(!service->isWaiting());
    QCOMPARE(service->retryDelayMs(), 0);
}

void AutoSyncTest::failingSilentSignInIsLoggedAndReported()
{
    QList<bool> told;
    // Records what the service passes on from the chooser's hook.
    service->setOnSilentAuth([&](bool running) { told << running; });
    chooser.failSilentSignIn = true;
    LogRecorder log;
    service->schedule(10);
    timer->advance(10);
    // Both the start and the end of the silent sign-in reach the service's own callback.
    QCOMPARE(told, (QList<bool>{true, false}));
    // The failure is logged once, as the chooser's message after the skipped prefix, and leaves
    // the service not running.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("AutoSync: skipped: Google Drive is not connected")});
    QVERIFY(!service->running());
}

QTEST_GUILESS_MAIN(AutoSyncTest)
#include "tst_auto_sync.moc"
