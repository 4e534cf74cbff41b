#include "core/async/AwaitAll.h"
#include "support/TaskRunner.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>
#include <stdexcept>

using TaskRunner::run;

namespace {

// Tasks that answer from the event loop after a delay of their own, so that they end in
// another order than they were started in, and that count how many are still running.
struct Timeline {
    int running = 0;
    int peak = 0;
    QStringList ended;

    QCoro::Task<QString> step(QString name, int delayMs, bool fails)
    {
        peak = std::max(peak, ++running);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        --running;
        ended << name;
        if (fails)
            throw std::runtime_error(("failed " + name).toStdString());
        co_return name;
    }

    QCoro::Task<void> stepWithoutResult(QString name, int delayMs, bool fails)
    {
        (void)co_await step(std::move(name), delayMs, fails);
    }
};

} // namespace

class AwaitAllTest : public QObject {
    Q_OBJECT

private slots:
    // Every task runs to its end; the results come in the order given, and the failure raised is
    // the first in that order, whichever ended first.
    void waitsForEveryTask_data()
    {
        QTest::addColumn<QList<int>>("failing"); // indexes of the three tasks that fail
        QTest::addColumn<QString>("expected");   // the results, or the error raised
        QTest::newRow("none fails") << QList<int>{} << "a b c";
        QTest::newRow("the first, which ends last") << QList<int>{0} << "failed a";
        QTest::newRow("the last, which ends first") << QList<int>{2} << "failed c";
        QTest::newRow("two: the earlier is raised") << QList<int>{1, 2} << "failed b";
        QTest::newRow("all") << QList<int>{0, 1, 2} << "failed a";
    }

    void waitsForEveryTask()
    {
        QFETCH(QList<int>, failing);
        QFETCH(QString, expected);
        Timeline timeline;
        const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        const QList<int> delays{30, 15, 0};
        std::vector<QCoro::Task<QString>> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back(timeline.step(names[i], delays[i], failing.contains(i)));
        QString outcome;
        try {
            const std::vector<QString> results = run(awaitAll(std::move(tasks)));
            outcome = QStringList(results.begin(), results.end()).join(QLatin1Char(' '));
        } catch (const std::runtime_error &error) {
            outcome = QString::fromStdString(error.what());
        }
        QCOMPARE(outcome, expected);
        QCOMPARE(timeline.peak, 3);
        QCOMPARE(timeline.running, 0);
        QCOMPARE(timeline.ended, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    }

    // Tasks without a result alike: all in flight together, each awaited to its end, the first
    // failure in the order given raised.
    void waitsForEveryTaskWithoutResult_data() { waitsForEveryTask_data(); }

    void waitsForEveryTaskWithoutResult()
    {
        QFETCH(QList<int>, failing);
        QFETCH(QString, expected);
        Timeline timeline;
        const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        const QList<int> delays{30, 15, 0};
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back(timeline.stepWithoutResult(names[i], delays[i], failing.contains(i)));
        QString outcome;
        try {
            run(awaitAll(std::move(tasks)));
            outcome = names.join(QLatin1Char(' '));
        } catch (const std::runtime_error &error) {
            outcome = QString::fromStdString(error.what());
        }
        QCOMPARE(outcome, expected);
        QCOMPARE(timeline.peak, 3);
        QCOMPARE(timeline.running, 0);
        QCOMPARE(timeline.ended, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    }
};

QTEST_GUILESS_MAIN(AwaitAllTest)
#include "tst_await_all.moc"
