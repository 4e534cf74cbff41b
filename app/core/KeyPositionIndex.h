#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The position of a key among the entries of a sequence that keeps the keys itself (the members
// of a JSON object, the fields of an item), found in constant time: a table of positions with
// open addressing beside the sequence. Entries are only ever appended. A few entries are simply
// searched; past that the table is built, so that n appends with their look-ups cost n steps
// rather than n². The hash is Qt's seeded one, so crafted keys cannot make it collide.
class KeyPositionIndex {
public:
    static constexpr std::size_t npos = std::size_t(-1);

    // keyAt(i) gives the key of entry i as a std::string_view; count is the number of entries.
    template <class KeyAt> std::size_t find(std::string_view key, std::size_t count, const KeyAt &keyAt) const
    {
        if (m_slots.empty()) {
            for (std::size_t i = 0; i < count; ++i) {
                if (keyAt(i) == key)
                    return i;
            }
            return npos;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            const std::uint32_t position = m_slots[at];
            if (position == kEmpty)
                return npos;
            if (keyAt(position) == key)
                return position;
        }
    }

    // The entry at count - 1 has just been appended (its key is not among the others).
    template <class KeyAt> void added(std::size_t count, const KeyAt &keyAt)
    {
        if (m_slots.empty()) {
            if (count > kSearchedEntries)
                rebuild(count, keyAt);
            return;
        }
        // Kept at most 70 % full, so that a probe meets an empty slot within a few steps.
        if (count * 10 > m_slots.size() * 7) {
            rebuild(count, keyAt);
            return;
        }
        place(count - 1, keyAt(count - 1));
    }

    void clear() { m_slots = {}; }

private:
    static constexpr std::uint32_t kEmpty = std::uint32_t(-1);
    static constexpr std::size_t kSearchedEntries = 8;

    static std::size_t hash(std::string_view key)
    {
        return qHash(QByteArrayView(key.data(), qsizetype(key.size())), QHashSeed::globalSeed());
    }

    void place(std::size_t position, std::string_view key)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = hash(key) & mask;
        while (m_slots[at] != kEmpty)
            at = (at + 1) & mask;
        m_slots[at] = std::uint32_t(position);
    }

    template <class KeyAt> void rebuild(std::size_t count, const KeyAt &keyAt)
    {
        std::size_t size = 16;
        while (size < count * 2)
            size *= 2;
        m_slots.assign(size, kEmpty);
        for (std::size_t i = 0; i < count; ++i)
            place(i, keyAt(i));
    }

    std::vector<std::uint32_t> m_slots;
};
