#include "core/async/ChunkPipeline.h"

#include <QTest>
#include <atomic>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

class ChunkPipelineTest : public QObject {
    Q_OBJECT

private slots:
    // Every chunk reaches exactly one consumer, whatever the number of consumers and the room
    // between maker and consumers.
    void everyChunkIsConsumedOnce_data()
    {
        QTest::addColumn<int>("consumers");
        QTest::addColumn<int>("depth");
        QTest::newRow("one consumer, no slack") << 1 << 1;
        QTest::newRow("one consumer") << 1 << 4;
        QTest::newRow("three consumers, no slack") << 3 << 1;
        QTest::newRow("three consumers") << 3 << 4;
    }
    void everyChunkIsConsumedOnce()
    {
        QFETCH(int, consumers);
        QFETCH(int, depth);
        constexpr int kChunks = 500;
        std::vector<int> seen(kChunks, 0);
        std::mutex guard;
        std::atomic<int> waiting{0}, mostWaiting{0};
        ChunkPipeline<std::vector<int>> pipeline(
            [&](std::vector<int> &&chunk) {
                // Slow consumers: the maker must wait for room rather than queue everything.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                const std::lock_guard lock(guard);
                for (const int value : chunk)
                    ++seen[size_t(value)];
                --waiting;
            },
            consumers, size_t(depth));
        for (int i = 0; i < kChunks; ++i) {
            const int now = ++waiting;
            mostWaiting = std::max(mostWaiting.load(), now);
            pipeline.push({i});
        }
        pipeline.finish();
        QVERIFY(std::all_of(seen.begin(), seen.end(), [](int count) { return count == 1; }));
        // What is queued, plus one chunk in the hands of each consumer and one being pushed.
        QVERIFY2(mostWaiting <= depth + consumers + 1, qPrintable(QString::number(mostWaiting)));
    }

    // A consumer's failure comes back from finish(), and the maker is never left waiting for
    // room that no consumer will make.
    void aConsumerFailureReachesTheMaker_data()
    {
        QTest::addColumn<int>("consumers");
        QTest::newRow("one consumer") << 1;
        QTest::newRow("three consumers") << 3;
    }
    void aConsumerFailureReachesTheMaker()
    {
        QFETCH(int, consumers);
        std::atomic<int> consumed{0};
        ChunkPipeline<int> pipeline(
            [&](int &&chunk) {
                if (chunk == 3)
                    throw std::runtime_error("chunk 3 is unreadable");
                ++consumed;
            },
            consumers, 1);
        for (int i = 0; i < 1000; ++i)
            pipeline.push(int(i));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pipeline.finish());
        QVERIFY(consumed < 1000);
    }

    // A maker that fails leaves the pipeline unfinished: it is torn down without consuming what
    // was still queued, and without waiting on anything.
    void anUnfinishedPipelineDropsWhatIsQueued()
    {
        std::atomic<int> consumed{0};
        std::atomic<bool> release{false}, started{false};
        // Lets the first chunk go well after the teardown has begun.
        std::thread releaser;
        {
            ChunkPipeline<int> pipeline(
                [&](int &&) {
                    started = true;
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++consumed;
                },
                1, 8);
            for (int i = 0; i < 8; ++i)
                pipeline.push(int(i));
            while (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                release = true;
            });
        }
        releaser.join();
        QCOMPARE(consumed.load(), 1);
    }
};

QTEST_GUILESS_MAIN(ChunkPipelineTest)
#include "tst_chunk_pipeline.moc"
