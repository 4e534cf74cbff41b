/*
 * Maps item ids to positions in a list held elsewhere, using a power-of-two table of linearly
 * probed slots. insert keeps the table at most half full, so a find always meets an empty slot and
 * ends. Callers hash an id once with hashOf and pass that hash to both find and insert.
 */
#include "services/sync/VaultItemIdIndex.h"

#include <QHashFunctions>
#include <cstring>

namespace {

// At most half full, so probe runs stay short.
size_t slotCountFor(qsizetype count)
{
    // Gives the smallest power of two, at least 16, that holds twice count; for 20 ids, 16 and 32
    // are below 40, so 64.
    size_t slotCount = 16;
    while (slotCount < size_t(count) * 2)
        slotCount *= 2;
    return slotCount;
}

} // namespace

uint32_t VaultItemIdIndex::hashOf(const QString &id)
{
    // Multiply-mix over 8-byte words, seeded per process like Qt's own hashes.
    static const uint64_t seed = uint64_t(QHashSeed::globalSeed()) | 1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(id.constData());
    size_t length = size_t(id.size()) * sizeof(QChar);
    uint64_t h = seed ^ (uint64_t(length) * 0x9E3779B97F4A7C15ULL);
    while (length >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 29;
        bytes += 8;
        length -= 8;
    }
    // Leftover bytes are zero-padded into one word; the length mixed in at the start keeps apart
    // ids whose padded words match.
    if (length > 0) {
        uint64_t word = 0;
        std::memcpy(&word, bytes, length);
        h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return uint32_t(h);
}

void VaultItemIdIndex::reserve(qsizetype count)
{
    if (slotCountFor(count) > m_slots.size())
        rehash(slotCountFor(count));
}

void VaultItemIdIndex::insert(uint32_t hash, qsizetype position)
{
    // An empty table has no slots, so the first insert grows it to 16.
    if (size_t(m_count + 1) * 2 > m_slots.size())
        rehash(slotCountFor(m_count + 1));
    const size_t mask = m_slots.size() - 1;
    size_t index = hash & mask;
    while (m_slots[index].position >= 0)
        index = (index + 1) & mask;
    m_slots[index] = Slot{hash, int32_t(position)};
    ++m_count;
}

void VaultItemIdIndex::rehash(size_t slotCount)
{
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(slotCount));
    const size_t mask = slotCount - 1;
    for (const Slot &slot : old) {
        if (slot.position < 0)
            continue;
        size_t index = slot.hash & mask;
        while (m_slots[index].position >= 0)
            index = (index + 1) & mask;
        m_slots[index] = slot;
    }
}
