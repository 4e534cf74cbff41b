#pragma once

#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

// An index from item id to a position in a list kept elsewhere: a flat open-addressing table
// of (hash, position) pairs. Merges of whole vaults look up every id; this table stays small and
// contiguous where a node-based hash of QString keys scatters across memory as vaults grow.
class VaultItemIdIndex {
public:
    static uint32_t hashOf(const QString &id);

    void reserve(qsizetype count);
    // The position stored for the id, or -1; idAt(position) gives the id at a stored position.
    template <typename IdAt> qsizetype find(const QString &id, uint32_t hash, const IdAt &idAt) const
    {
        if (m_slots.empty())
            return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t index = hash & mask;; index = (index + 1) & mask) {
            const Slot &slot = m_slots[index];
            if (slot.position < 0)
                return -1;
            if (slot.hash == hash && sameId(idAt(qsizetype(slot.position)), id))
                return slot.position;
        }
    }
    // Adds an id that find() did not report.
    void insert(uint32_t hash, qsizetype position);
    void clear() { m_slots.clear(), m_count = 0; }

private:
    // Code-unit equality inline: the generic QString comparison is a call per probe.
    static bool sameId(const QString &a, const QString &b)
    {
        return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
    }

    struct Slot {
        uint32_t hash = 0;
        int32_t position = -1; // -1: empty
    };
    void rehash(size_t slotCount);

    std::vector<Slot> m_slots;
    qsizetype m_count = 0;
};
