#pragma once

#include "models/VaultItem.h"
#include "services/sync/VaultItemIdIndex.h"

#include <QList>
#include <QString>
#include <vector>

// Items by id in the order their ids were first inserted; replacing an item keeps its place.
class OrderedVaultItems {
public:
    OrderedVaultItems() = default;
    // Adopts values with an index already built over their ids (one entry per value).
    OrderedVaultItems(QList<VaultItem> values, VaultItemIdIndex index);

    void reserve(qsizetype count);
    // The position of the id, or -1.
    qsizetype indexOf(const QString &id) const;
    const VaultItem *find(const QString &id) const;
    bool contains(const QString &id) const { return indexOf(id) >= 0; }
    const VaultItem &at(qsizetype position) const { return m_values.at(position); }
    qsizetype size() const { return m_values.size(); }
    const QList<VaultItem> &values() const { return m_values; }

private:
    QList<VaultItem> m_values;
    VaultItemIdIndex m_index;
};
