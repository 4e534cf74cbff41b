/*
 * Merges local and remote item lists by id in one pass that keeps pointers to the winning items
 * and copies only the winners at the end. traceMerge does that pass for both entry points.
 * mergeVaultItems turns it into the merged list, its id index and the ids taken from remote. plan
 * turns it into the items to write locally, the full merged set and whether the remote side needs
 * an upload. A position means the same merged item in the trace's winners, index, taken and
 * lastRemote.
 */
#include "services/sync/VaultMerge.h"

#include <algorithm>

bool VaultMergeResult::isTakenFromRemote(const QString &id) const
{
    // The id's position in merged indexes m_taken; an unknown id, or a position past the flags,
    // gives false.
    const qsizetype position = merged.indexOf(id);
    return position >= 0 && size_t(position) < m_taken.size() && m_taken[size_t(position)];
}

void VaultMergeResult::setTakenFromRemote(QStringList ids, std::vector<bool> flags)
{
    takenFromRemote = std::move(ids);
    m_taken = std::move(flags);
}

namespace {

// The merge decided on pointers into the two input lists, so that no item is copied until the
// winners are known; plus what the plan needs, gathered in the same pass.
struct MergeTrace {
    std::vector<const VaultItem *> winners;    // in merge order
    VaultItemIdIndex index;                    // id -> position in winners
    qsizetype localIdCount = 0;                // positions below hold ids the local side has
    std::vector<qsizetype> takenPositions;     // positions of takenFromRemote, in its order
    std::vector<bool> taken;                   // per position
    std::vector<const VaultItem *> lastRemote; // per position: the last remote item of its id
};

// Local items come first: a repeated local id replaces the earlier one at its position whatever
// its updatedAt, so the last local copy stands. Each remote item then either appends a new id or
// replaces the current winner when it is newer, or equal with preferRemoteOnTie.
MergeTrace traceMerge(const QList<VaultItem> &local, const QList<VaultItem> &remote, bool preferRemoteOnTie,
                      bool wantRemoteCopies)
{
    MergeTrace trace;
    // Reserves for a quarter of the smaller side being new: 1000 local and 800 remote items
    // reserve 1200.
    const size_t expected = std::max(local.size(), remote.size()) + std::min(local.size(), remote.size()) / 4;
    trace.winners.reserve(expected);
    trace.index.reserve(qsizetype(expected));
    const auto idAt = [&trace](qsizetype position) -> const QString & { return trace.winners[size_t(position)]->id; };

    for (const VaultItem &item : local) {
        const uint32_t hash = VaultItemIdIndex::hashOf(item.id);
        const qsizetype position = trace.index.find(item.id, hash, idAt);
        if (position >= 0) {
            trace.winners[size_t(position)] = &item;
        } else {
            trace.index.insert(hash, qsizetype(trace.winners.size()));
            trace.winners.push_back(&item);
        }
    }
    trace.localIdCount = qsizetype(trace.winners.size());
    trace.taken.assign(trace.winners.size(), false);
    if (wantRemoteCopies)
        trace.lastRemote.assign(trace.winners.size(), nullptr);

    for (const VaultItem &item : remote) {
        const uint32_t hash = VaultItemIdIndex::hashOf(item.id);
        qsizetype position = trace.index.find(item.id, hash, idAt);
        // Compared with whatever the merge holds now, so a later remote duplicate competes with
        // the earlier one's result.
        if (position < 0) {
            position = qsizetype(trace.winners.size());
            trace.index.insert(hash, position);
            trace.winners.push_back(&item);
            trace.taken.push_back(false);
            if (wantRemoteCopies)
                trace.lastRemote.push_back(nullptr);
        } else {
            const VaultItem &current = *trace.winners[size_t(position)];
            if (current.updatedAt < item.updatedAt || (current.updatedAt == item.updatedAt && preferRemoteOnTie))
                trace.winners[size_t(position)] = &item;
        }
        // Once a remote item wins a position, only remote items can replace it, so taken never
        // goes back to false and each position enters takenPositions once.
        if (trace.winners[size_t(position)] == &item && !trace.taken[size_t(position)]) {
            trace.taken[size_t(position)] = true;
            trace.takenPositions.push_back(position);
        }
        // Recorded whether or not the item won, so plan compares each winner with the last remote
        // copy of its id.
        if (wantRemoteCopies)
            trace.lastRemote[size_t(position)] = &item;
    }
    return trace;
}

QList<VaultItem> materialize(const MergeTrace &trace)
{
    QList<VaultItem> values;
    values.reserve(qsizetype(trace.winners.size()));
    for (const VaultItem *winner : trace.winners)
        values.push_back(*winner);
    return values;
}

TwoWaySyncPlan plan(const QList<VaultItem> &local, const QList<VaultItem> *remote)
{
    static const QList<VaultItem> none;
    // Local wins ties here. With no remote list an empty one is merged and lastRemote stays empty;
    // the remote-absent branch below never reads it.
    const MergeTrace trace = traceMerge(local, remote ? *remote : none, false, remote != nullptr);

    TwoWaySyncPlan result;
    result.toApplyLocally.reserve(qsizetype(trace.takenPositions.size()));
    for (const qsizetype position : trace.takenPositions) {
        const VaultItem &winner = *trace.winners[size_t(position)];
        // A deletion of an item this side never had is not written.
        if (winner.deleted && position >= trace.localIdCount)
            continue;
        result.toApplyLocally.push_back(winner);
    }

    if (!remote) {
        result.remoteNeedsUpdate = !local.empty();
    } else {
        for (size_t position = 0; position < trace.winners.size(); ++position) {
            const VaultItem *copy = trace.lastRemote[position];
            const VaultItem &item = *trace.winners[position];
            // A local-only id has no copy. Otherwise an upload is needed when the updatedAt or
            // deleted flag differs, e.g. a local edit at 7 over a remote copy at 5.
            if (!copy || copy->updatedAt != item.updatedAt || copy->deleted != item.deleted) {
                result.remoteNeedsUpdate = true;
                break;
            }
        }
    }
    result.mergedItems = materialize(trace);
    return result;
}

} // namespace

namespace vault_merge {

VaultMergeResult mergeVaultItems(const QList<VaultItem> &local, const QList<VaultItem> &remote, bool preferRemoteOnTie)
{
    MergeTrace trace = traceMerge(local, remote, preferRemoteOnTie, false);
    VaultMergeResult result;
    QStringList taken;
    taken.reserve(qsizetype(trace.takenPositions.size()));
    for (const qsizetype position : trace.takenPositions)
        taken.append(trace.winners[size_t(position)]->id);
    result.setTakenFromRemote(std::move(taken), std::move(trace.taken));
    // The index moves over unchanged because materialize keeps every winner at its position.
    result.merged = OrderedVaultItems(materialize(trace), std::move(trace.index));
    return result;
}

TwoWaySyncPlan planTwoWaySync(const QList<VaultItem> &local, const std::optional<QList<VaultItem>> &remote)
{
    return plan(local, remote ? &*remote : nullptr);
}

TwoWaySyncPlan planTwoWaySync(const QList<VaultItem> &local, const QList<VaultItem> &remote)
{
    return plan(local, &remote);
}

} // namespace vault_merge
