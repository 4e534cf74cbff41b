#include "services/sync/OrderedVaultItems.h"

OrderedVaultItems::OrderedVaultItems(QList<VaultItem> values, VaultItemIdIndex index)
    : m_values(std::move(values)), m_index(std::move(index))
{
}

void OrderedVaultItems::reserve(qsizetype count)
{
    m_values.reserve(count);
    m_index.reserve(count);
}

qsizetype OrderedVaultItems::insertOrAssign(const VaultItem &item)
{
    const uint32_t hash = VaultItemIdIndex::hashOf(item.id);
    const qsizetype position =
        m_index.find(item.id, hash, [this](qsizetype at) -> const QString & { return m_values.at(at).id; });
    if (position >= 0) {
        m_values[position] = item;
        return position;
    }
    m_index.insert(hash, size());
    m_values.push_back(item);
    return size() - 1;
}

qsizetype OrderedVaultItems::indexOf(const QString &id) const
{
    return m_index.find(id, VaultItemIdIndex::hashOf(id),
                        [this](qsizetype at) -> const QString & { return m_values.at(at).id; });
}

const VaultItem *OrderedVaultItems::find(const QString &id) const
{
    const qsizetype position = indexOf(id);
    return position < 0 ? nullptr : &m_values.at(position);
}
