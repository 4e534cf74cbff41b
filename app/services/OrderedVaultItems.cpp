/*
 * Keeps items in a vector in order of first insertion, with a hash from id to vector index, so
 * lookup by id needs no scan and a replacement keeps its place.
 */
#include "services/OrderedVaultItems.h"

void OrderedVaultItems::reserve(qsizetype count)
{
    m_values.reserve(size_t(count));
    m_index.reserve(count);
}

void OrderedVaultItems::insertOrAssign(const VaultItem &item)
{
    const auto it = m_index.constFind(item.id);
    if (it != m_index.constEnd()) {
        m_values[size_t(*it)] = item;
        return;
    }
    m_index.insert(item.id, qsizetype(m_values.size()));
    m_values.push_back(item);
}

const VaultItem *OrderedVaultItems::find(const QString &id) const
{
    const auto it = m_index.constFind(id);
    // The pointer stays valid only until the next insertion, which may reallocate the vector.
    return it == m_index.constEnd() ? nullptr : &m_values[size_t(*it)];
}
