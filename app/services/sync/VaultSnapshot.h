#pragma once

#include <QtGlobal>
#include <optional>

// A summary of the remote envelope, with which the settings screen decides before a backup or
// restore whether to ask, to report an unreadable backup, or to report that none exists.
struct VaultSnapshot {
    // Live items; -1 for a form that cannot be summarised (legacy or bare), 1 for a foreign one.
    qint64 itemCount = 0;
    // The newest updatedAt of the live items; nothing in the three fixed summaries.
    std::optional<qint64> latestUpdatedAt;
    // This vault's data key cannot read the envelope.
    bool isForeign = false;

    static VaultSnapshot empty() { return VaultSnapshot{0, std::nullopt, false}; }
    static VaultSnapshot legacy() { return VaultSnapshot{-1, std::nullopt, false}; }
    static VaultSnapshot foreign() { return VaultSnapshot{1, std::nullopt, true}; }

    bool operator==(const VaultSnapshot &) const = default;
};
