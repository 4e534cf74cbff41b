#include "RatioBenchmark.h"

#include "services/sync/VaultMerge.h"

#include <QUuid>
#include <malloc.h>
#include <map>

// Merge and two-way plan of 5,000 to 40,000 local against as many remote items, against one raw
// pass that reads every id and time stamp of both sides once. Beyond the cache, even that pass
// grows faster than the item count (the items' texts are scattered over tens of megabytes), so
// the figure is the merge's growth beside it: 1.0 when the merge stays a fixed number of passes
// over the data, whatever the item count. At 10,000 items the merge's and the plan's costs are each
// judged against the pass too.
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

// Hashes every id and sums the time stamps: the least any merge must read.
void rawPass(benchmark::State &state, const Sides &sides)
{
    for (auto _ : state) {
        size_t seen = 0;
        for (const QList<VaultItem> *side : {&sides.local, &sides.remote}) {
            for (const VaultItem &item : *side)
                seen += qHash(item.id) + size_t(item.updatedAt) + item.deleted;
        }
        benchmark::DoNotOptimize(seen);
    }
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
    static const std::vector<int> sizes{5'000, 10'000, 20'000, 40'000};
    static const std::map<int, Sides> sides = [] {
        std::map<int, Sides> all;
        for (const int size : sizes)
            all.emplace(size, makeSides(size));
        return all;
    }();
    RatioBenchmark::addScaling(
        "sync_merge_scaling_5k_to_40k", 1.15, sizes,
        [](benchmark::State &state, int size) { run(state, sides.at(size)); },
        [](benchmark::State &state, int size) { rawPass(state, sides.at(size)); });
    // Growth alone would pass a merge of any constant cost: the cost at one size is judged too,
    // of the merge and of the plan each, as each reads both sides once.
    RatioBenchmark::addPair(
        "sync_merge_10k", 3.0,
        [](benchmark::State &state) {
            for (auto _ : state) {
                const VaultMergeResult merge =
                    vault_merge::mergeVaultItems(sides.at(10'000).local, sides.at(10'000).remote, false);
                benchmark::DoNotOptimize(merge.merged.size());
            }
        },
        [](benchmark::State &state) { rawPass(state, sides.at(10'000)); });
    RatioBenchmark::addPair(
        "sync_plan_10k", 3.0,
        [](benchmark::State &state) {
            for (auto _ : state) {
                const TwoWaySyncPlan plan =
                    vault_merge::planTwoWaySync(sides.at(10'000).local, sides.at(10'000).remote);
                benchmark::DoNotOptimize(plan.mergedItems.data());
            }
        },
        [](benchmark::State &state) { rawPass(state, sides.at(10'000)); });
}

} // namespace

DRENNVALE_BENCH_MAIN(registerBenchmarks)
