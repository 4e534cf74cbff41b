#pragma once

#include "models/VaultItem.h"
#include "services/OrderedVaultItems.h"

#include <QSet>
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

    bool isTakenFromRemote(const QString &id) const { return m_takenFromRemote.contains(id); }
    // Adds the id to takenFromRemote unless it is there already.
    void noteTakenFromRemote(const QString &id);
    // The merged values without tombstones, in merge order.
    std::vector<VaultItem> activeItems() const;

private:
    QSet<QString> m_takenFromRemote;
};

struct TwoWaySyncPlan {
    // Remote winners to write into the local store.
    std::vector<VaultItem> toApplyLocally;
    // Every merged value, tombstones included: what is uploaded.
    std::vector<VaultItem> mergedItems;
    // Whether the remote copy differs from the merged set.
    bool remoteNeedsUpdate = false;
};

namespace vault_merge {

VaultMergeResult mergeVaultItems(const std::vector<VaultItem> &local, const std::vector<VaultItem> &remote,
                                 bool preferRemoteOnTie);

// remote is nothing when the store holds no envelope. Local wins ties.
TwoWaySyncPlan planTwoWaySync(const std::vector<VaultItem> &local, const std::optional<std::vector<VaultItem>> &remote);

} // namespace vault_merge
