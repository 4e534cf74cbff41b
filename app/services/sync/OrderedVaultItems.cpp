/*
 * Keeps items in a list and finds them through an id index that stores list positions rather than
 * ids.
 */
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

qsizetype OrderedVaultItems::indexOf(const QString &id) const
{
    // The index compares candidates by reading the id at a stored position through the lambda.
    return m_index.find(id, VaultItemIdIndex::hashOf(id),
                        [this](qsizetype at) -> const QString & { return m_values.at(at).id; });
}

const VaultItem *OrderedVaultItems::find(const QString &id) const
{
    const qsizetype position = indexOf(id);
    return position < 0 ? nullptr : &m_values.at(position);
}
