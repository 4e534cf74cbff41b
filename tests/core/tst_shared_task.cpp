#include "core/async/SharedTask.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// Holds an operation until the test lets it end.
class SharedTaskGate : public QObject {
    Q_OBJECT

signals:
    void opened();
};

namespace {

// The operation under test: counts its runs, and ends (with its run's name, or failing) at once
// or when the gate opens.
struct CountedOperation {
    SharedTaskGate gate;
    int starts = 0;
    bool held = true;
    bool fails = false;

    QCoro::Task<QString> run()
    {
        const QString name = QStringLiteral("run %1").arg(++starts);
        if (held)
            co_await qCoro(&gate, &SharedTaskGate::opened);
        if (fails)
            throw std::runtime_error(("failed " + name).toStdString());
        co_return name;
    }
};

// What one waiter got: the result, or the text of the exception.
struct Outcome {
    bool done = false;
    QString value;
    QString error;
};

} // namespace

class SharedTaskTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CountedOperation> m_operation;
    SharedTask<QString>::Start m_start = [this] { return m_operation->run(); };

    // Lets the held run end; the gate's signal reaches it through the event loop.
    void openGate()
    {
        emit m_operation->gate.opened();
        QCoreApplication::processEvents();
    }

    QCoro::Task<void> wait(SharedTask<QString> &shared, Outcome &outcome)
    {
        try {
            outcome.value = co_await shared.join(m_start);
        } catch (const std::runtime_error &error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        outcome.done = true;
    }

private slots:
    void init() { m_operation = std::make_unique<CountedOperation>(); }

    // One run for every waiter that arrives while it runs; its result or its exception reaches
    // each of them.
    void everyWaiterGetsTheRunsOutcome_data()
    {
        QTest::addColumn<int>("waiters");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("fails");
        QTest::newRow("one waiter, ends at once") << 1 << false << false;
        QTest::newRow("one waiter, fails at once") << 1 << false << true;
        QTest::newRow("three waiters") << 3 << true << false;
        QTest::newRow("three waiters, failing") << 3 << true << true;
    }
    void everyWaiterGetsTheRunsOutcome()
    {
        QFETCH(int, waiters);
        QFETCH(bool, held);
        QFETCH(bool, fails);
        m_operation->held = held;
        m_operation->fails = fails;
        SharedTask<QString> shared;
        std::vector<Outcome> outcomes(static_cast<size_t>(waiters));
        std::vector<QCoro::Task<void>> tasks;
        for (Outcome &outcome : outcomes)
            tasks.push_back(wait(shared, outcome));
        QCOMPARE(shared.isRunning(), held);
        if (held) {
            QVERIFY(std::none_of(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return o.done; }));
            openGate();
        }
        QCOMPARE(m_operation->starts, 1);
        QVERIFY(!shared.isRunning());
        for (const Outcome &outcome : outcomes) {
            QVERIFY(outcome.done);
            QCOMPARE(outcome.value, fails ? QString() : QStringLiteral("run 1"));
            QCOMPARE(outcome.error, fails ? QStringLiteral("failed run 1") : QString());
        }
    }

    // A run that has ended is never joined: the next caller starts a new one, also a waiter
    // that asks again as soon as the last run handed it its result.
    void aNewRunStartsAfterTheLastEnded()
    {
        SharedTask<QString> shared;
        Outcome first;
        Outcome second;
        Outcome other;
        auto again = [&]() -> QCoro::Task<void> {
            first.value = co_await shared.join(m_start);
            second.value = co_await shared.join(m_start);
            second.done = true;
        };
        auto asking = again();
        auto waiting = wait(shared, other);
        openGate();
        QCOMPARE(first.value, QStringLiteral("run 1"));
        QCOMPARE(other.value, QStringLiteral("run 1"));
        QCOMPARE(m_operation->starts, 2);
        QVERIFY(shared.isRunning());
        openGate();
        QVERIFY(second.done);
        QCOMPARE(second.value, QStringLiteral("run 2"));

        m_operation->held = false;
        Outcome later;
        auto afterwards = wait(shared, later);
        QCOMPARE(later.value, QStringLiteral("run 3"));
    }

    // A waiter whose task is dropped, or the shared task itself, gone before the run ends: the
    // run still ends and the other waiters get its result.
    void aRunOutlivesWhatIsGoneEarly_data()
    {
        QTest::addColumn<bool>("dropSharedTask");
        QTest::newRow("a waiter's task") << false;
        QTest::newRow("the shared task") << true;
    }
    void aRunOutlivesWhatIsGoneEarly()
    {
        QFETCH(bool, dropSharedTask);
        std::optional<SharedTask<QString>> shared(std::in_place);
        Outcome dropped;
        Outcome kept;
        std::optional<QCoro::Task<void>> droppedTask(wait(*shared, dropped));
        auto keptTask = wait(*shared, kept);
        droppedTask.reset();
        if (dropSharedTask)
            shared.reset();
        openGate();
        QCOMPARE(m_operation->starts, 1);
        QVERIFY(kept.done);
        QCOMPARE(kept.value, QStringLiteral("run 1"));
        // The dropped task's coroutine goes on to its end and frees itself there.
        QVERIFY(dropped.done);
        if (shared) {
            QVERIFY(!shared->isRunning());
            Outcome next;
            m_operation->held = false;
            auto nextTask = wait(*shared, next);
            QCOMPARE(next.value, QStringLiteral("run 2"));
        }
    }

    // A void operation shares its end and its exception the same way.
    void aVoidRunReachesEveryWaiter()
    {
        SharedTask<void> shared;
        int starts = 0;
        bool fails = false;
        const SharedTask<void>::Start start = [&]() -> QCoro::Task<void> {
            ++starts;
            co_await qCoro(&m_operation->gate, &SharedTaskGate::opened);
            if (fails)
                throw std::runtime_error("failed");
        };
        int ended = 0;
        int failed = 0;
        auto waitVoid = [&]() -> QCoro::Task<void> {
            try {
                co_await shared.join(start);
                ++ended;
            } catch (const std::runtime_error &) {
                ++failed;
            }
        };
        auto one = waitVoid();
        auto two = waitVoid();
        openGate();
        QCOMPARE(starts, 1);
        QCOMPARE(ended, 2);
        fails = true;
        auto three = waitVoid();
        auto four = waitVoid();
        openGate();
        QCOMPARE(starts, 2);
        QCOMPARE(failed, 2);
    }
};

QTEST_GUILESS_MAIN(SharedTaskTest)
#include "tst_shared_task.moc"
