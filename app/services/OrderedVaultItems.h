#pragma once

#include "models/VaultItem.h"

#include <QHash>
#include <QString>
#include <vector>

// Items by id in the order their ids were first inserted; replacing an item keeps its place.
class OrderedVaultItems {
public:
    void reserve(qsizetype count);
    // Stores the item under its id: a known id keeps its position, a new one is appended.
    void insertOrAssign(const VaultItem &item);
    const VaultItem *find(const QString &id) const;
    bool contains(const QString &id) const { return m_index.contains(id); }
    qsizetype size() const { return qsizetype(m_values.size()); }
    const std::vector<VaultItem> &values() const { return m_values; }

private:
    std::vector<VaultItem> m_values;
    QHash<QString, qsizetype> m_index;
};
