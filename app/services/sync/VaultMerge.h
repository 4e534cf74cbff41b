#pragma once

#include "models/VaultItem.h"
#include "services/sync/OrderedVaultItems.h"

#include <QStringList>
#include <optional>
#include <vector>

// The merge rules shared by backup, restore, two-way sync and the browser bridge: last writer
// wins per item id on updatedAt, nothing else of an item's content is compared. Pure functions:
// no storage, keys or clock.

struct VaultMergeResult {
    // Local ids in order of first appearance, then remote-only ids in remote order.
    OrderedVaultItems merged;
    // Ids whose winner came from the remote side, in the order they were taken (each once).
    QStringList takenFromRemote;

    bool isTakenFromRemote(const QString &id) const;
    // Set by the merge: the ids and, per position of merged, whether it came from the remote side.
    void setTakenFromRemote(QStringList ids, std::vector<bool> flags);

private:
    // Per position of merged, so that no second index of ids is needed.
    std::vector<bool> m_taken;
};

struct TwoWaySyncPlan {
    // Remote winners to write into the local store.
    QList<VaultItem> toApplyLocally;
    // Every merged value, tombstones included: what is uploaded.
    QList<VaultItem> mergedItems;
    // Whether the remote copy differs from the merged set.
    bool remoteNeedsUpdate = false;
};

namespace vault_merge {

VaultMergeResult mergeVaultItems(const QList<VaultItem> &local, const QList<VaultItem> &remote, bool preferRemoteOnTie);

// remote is nothing when the store holds no envelope. Local wins ties.
TwoWaySyncPlan planTwoWaySync(const QList<VaultItem> &local, const std::optional<QList<VaultItem>> &remote);
// The same for a store that holds an envelope (no copy of the remote list is made).
TwoWaySyncPlan planTwoWaySync(const QList<VaultItem> &local, const QList<VaultItem> &remote);

} // namespace vault_merge
