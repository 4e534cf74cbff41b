/*
 * Merges local and remote vault items by id, the latest update winning, and plans a two-way sync
 * from the result. mergeVaultItems() starts from the local items, and a remote item replaces the
 * held one when it is newer, or equally new with preferRemoteOnTie. Each id taken from remote is
 * recorded once. planTwoWaySync() writes those items locally and compares the merge with the
 * remote copy to decide whether the remote needs rewriting. Deleted items stay in the merge, and
 * activeItems() leaves them out.
 */
#include "services/VaultMerge.h"

#include <QHash>

std::vector<VaultItem> VaultMergeResult::activeItems() const
{
    std::vector<VaultItem> active;
    active.reserve(merged.values().size());
    for (const VaultItem &item : merged.values()) {
        if (!item.deleted)
            active.push_back(item);
    }
    return active;
}

// Keeps each id once, in the order it was first taken, so a repeated remote id adds nothing.
void VaultMergeResult::noteTakenFromRemote(const QString &id)
{
    if (m_takenFromRemote.contains(id))
        return;
    m_takenFromRemote.insert(id);
    takenFromRemote.append(id);
}

namespace vault_merge {

VaultMergeResult mergeVaultItems(const std::vector<VaultItem> &local, const std::vector<VaultItem> &remote,
                                 bool preferRemoteOnTie)
{
    VaultMergeResult result;
    result.merged.reserve(qsizetype(local.size() + remote.size()));
    for (const VaultItem &item : local)
        result.merged.insertOrAssign(item);

    for (const VaultItem &item : remote) {
        // Compared with whatever the merge holds now, so a later remote duplicate competes with
        // the earlier one's result.
        if (const VaultItem *current = result.merged.find(item.id)) {
            // For example, with the held item at updatedAt 5, a remote item at 6 is taken. A
            // remote item at 5 is taken only with preferRemoteOnTie, and one at 4 never is.
            if (current->updatedAt > item.updatedAt)
                continue;
            if (current->updatedAt == item.updatedAt && !preferRemoteOnTie)
                continue;
        }
        result.merged.insertOrAssign(item);
        result.noteTakenFromRemote(item.id);
    }
    return result;
}

TwoWaySyncPlan planTwoWaySync(const std::vector<VaultItem> &local, const std::optional<std::vector<VaultItem>> &remote)
{
    static const std::vector<VaultItem> none;
    // A missing remote is merged as an empty list, and ties keep the local item.
    const VaultMergeResult merge = mergeVaultItems(local, remote ? *remote : none, false);

    QSet<QString> localIds;
    localIds.reserve(qsizetype(local.size()));
    for (const VaultItem &item : local)
        localIds.insert(item.id);

    TwoWaySyncPlan plan;
    for (const QString &id : merge.takenFromRemote) {
        // Every id in takenFromRemote was inserted into the merge, so find() returns an item here.
        const VaultItem &winner = *merge.merged.find(id);
        // A deletion of an item this side never had is not written.
        if (winner.deleted && !localIds.contains(id))
            continue;
        plan.toApplyLocally.push_back(winner);
    }

    if (!remote) {
        // With no remote copy at all, the remote needs writing whenever anything is local, deleted
        // items included.
        plan.remoteNeedsUpdate = !local.empty();
    } else {
        QHash<QString, const VaultItem *> remoteById;
        remoteById.reserve(qsizetype(remote->size()));
        for (const VaultItem &item : *remote)
            remoteById.insert(item.id, &item);
        for (const VaultItem &item : merge.merged.values()) {
            const VaultItem *copy = remoteById.value(item.id);
            // The remote is rewritten as soon as any merged item is missing there or differs in
            // update time or deletion. Items only on the remote are in the merge already, and
            // differences in other fields are not compared.
            if (!copy || copy->updatedAt != item.updatedAt || copy->deleted != item.deleted) {
                plan.remoteNeedsUpdate = true;
                break;
            }
        }
    }
    plan.mergedItems = merge.merged.values();
    return plan;
}

} // namespace vault_merge
