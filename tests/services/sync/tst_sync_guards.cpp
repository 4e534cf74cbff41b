/*
 * Checks two sync guards. SyncTurnstile lets coroutine operations run one at a time in the order
 * they asked. RestoreCapture holds decrypted payloads per item id and zeroes them on wipe. The
 * operation helper records entry and exit events and counts overlapping runs. It sleeps between
 * entry and exit so that any overlap would show up as interleaved events.
 */
#include "services/sync/RestoreCapture.h"
#include "services/sync/SyncTurnstile.h"

#include <QCoroTimer>
#include <QTest>

class SyncGuardsTest : public QObject {
    Q_OBJECT

private slots:
    void operationsRunOneAtATimeInArrivalOrder();
    void aTurnIsPassedOnWhenAnOperationFails();
    void captureWipesItsPlaintexts();
};

namespace {

QCoro::Task<void> operation(SyncTurnstile &turnstile, QStringList &events, QString name, int &running, int &maxRunning,
                            bool fail = false)
{
    // The turn lives in a local until the coroutine ends, and the tests rely on it being handed on
    // then, also after a throw.
    auto turn = co_await turnstile.wait();
    ++running;
    maxRunning = std::max(maxRunning, running);
    events << name + QStringLiteral(" in");
    // The sleep returns to the event loop, which is where another operation could enter if the
    // turnstile did not hold it back.
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    events << name + QStringLiteral(" out");
    --running;
    if (fail)
        throw std::runtime_error("failed");
}

} // namespace

void SyncGuardsTest::operationsRunOneAtATimeInArrivalOrder()
{
    SyncTurnstile turnstile;
    QStringList events;
    int running = 0;
    int maxRunning = 0;
    auto first = operation(turnstile, events, QStringLiteral("a"), running, maxRunning);
    auto second = operation(turnstile, events, QStringLiteral("b"), running, maxRunning);
    auto third = operation(turnstile, events, QStringLiteral("c"), running, maxRunning);
    // The first operation takes the turn at once and the other two queue, so two are waiting
    // before the event loop has run.
    QCOMPARE(turnstile.waitingCount(), 2);
    QVERIFY(QTest::qWaitFor([&] { return events.size() == 6; }, 5000));
    QCOMPARE(events, QStringList({"a in", "a out", "b in", "b out", "c in", "c out"}));
    QCOMPARE(maxRunning, 1);
    QVERIFY(QTest::qWaitFor([&] { return !turnstile.isBusy(); }, 1000));
}

void SyncGuardsTest::aTurnIsPassedOnWhenAnOperationFails()
{
    SyncTurnstile turnstile;
    QStringList events;
    int running = 0;
    int maxRunning = 0;
    bool failed = false;
    // The lambda is invoked immediately and catches the failure, so the failure does not escape
    // the test, and it records that the failure happened.
    auto failing = [&]() -> QCoro::Task<void> {
        try {
            co_await operation(turnstile, events, QStringLiteral("a"), running, maxRunning, true);
        } catch (const std::exception &) {
            failed = true;
        }
    }();
    auto next = operation(turnstile, events, QStringLiteral("b"), running, maxRunning);
    QVERIFY(QTest::qWaitFor([&] { return events.size() == 4; }, 5000));
    QVERIFY(failed);
    QCOMPARE(events.last(), QStringLiteral("b out"));
}

void SyncGuardsTest::captureWipesItsPlaintexts()
{
    RestoreCapture capture;
    VaultItem item;
    item.id = QStringLiteral("a");
    capture.add(item, SecureBytes(QByteArray("{\"password\":\"hunter2\"}")));
    item.id = QStringLiteral("b");
    capture.add(item, SecureBytes());
    // A second add with an id already present is ignored, so b keeps its empty plaintext.
    capture.add(item, SecureBytes(QByteArray("ignored: b is already there")));
    QCOMPARE(capture.size(), 2);
    QVERIFY(capture.find(QStringLiteral("b"))->plaintextPayload.isEmpty());
    QVERIFY(!capture.isWiped());
    // This pointer is taken before the wipe and read afterwards. Wipe zeroes the 22-byte plaintext
    // in place, keeps its size, and leaves the entry where it is.
    const RestoreCapture::Entry *entry = capture.find(QStringLiteral("a"));
    capture.wipe();
    QVERIFY(capture.isWiped());
    QCOMPARE(entry->plaintextPayload.size(), 22);
    QCOMPARE(entry->plaintextPayload.toByteArray(), QByteArray(22, '\0'));
}

QTEST_GUILESS_MAIN(SyncGuardsTest)
#include "tst_sync_guards.moc"
