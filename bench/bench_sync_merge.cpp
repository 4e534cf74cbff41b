#include "RatioBenchmark.h"

#include "services/sync/VaultMerge.h"

#include <QUuid>
#include <malloc.h>

// Merge and two-way plan of 20,000 local against 20,000 remote items, against the same work on
// 10,000: linear work keeps the ratio near 2.
namespace {

struct Sides {
    QList<VaultItem> local;
    QList<VaultItem> remote;
};

// Most ids on both sides with either side newer, a tenth only local, a tenth only remote,
// some tombstones; payloads of a realistic size so that copying items costs what it does.
Sides makeSides(int count)
{
    Sides sides;
    sides.local.reserve(size_t(count));
    sides.remote.reserve(size_t(count));
    const QString payload(220, QLatin1Char('A'));
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        item.title = QStringLiteral("Item %1").arg(i);
        item.encryptedPayload = QString(payload.constData(), payload.size());
        item.createdAt = 1'700'000'000'000;
        item.updatedAt = item.createdAt + i;
        item.deleted = i % 17 == 0;
        const int kind = i % 10;
        if (kind != 9)
            sides.local.push_back(item);
        if (kind != 8) {
            // The remote side comes from a parsed envelope: texts of its own, not shared.
            VaultItem copy = item;
            copy.id = QString(item.id.constData(), item.id.size());
            copy.title = QString(item.title.constData(), item.title.size());
            copy.encryptedPayload = QString(payload.constData(), payload.size());
            copy.updatedAt += (i % 3) - 1;
            sides.remote.push_back(copy);
        }
    }
    return sides;
}

benchmark::IterationCount run(benchmark::State &state, const Sides &sides)
{
    for (auto _ : state) {
        const VaultMergeResult merge = vault_merge::mergeVaultItems(sides.local, sides.remote, false);
        benchmark::DoNotOptimize(merge.merged.size());
        const TwoWaySyncPlan plan = vault_merge::planTwoWaySync(sides.local, sides.remote);
        benchmark::DoNotOptimize(plan.mergedItems.data());
    }
    return state.iterations();
}

void registerBenchmarks()
{
    // Fixed allocator thresholds: glibc otherwise adapts its mmap threshold to the largest block
    // the set-up happened to free, and whichever run's buffers land just above it pays fresh page
    // faults on every iteration while the other reuses its heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    static const Sides small = makeSides(10'000);
    static const Sides large = makeSides(20'000);
    RatioBenchmark::addPair("sync_merge_20k_vs_10k", 2.3, [](benchmark::State &state) { run(state, large); },
                            [](benchmark::State &state) { run(state, small); });
}

} // namespace

DRENNVALE_BENCH_MAIN(registerBenchmarks)
