/*
 * The generation counter guards fill: clear bumps it, so a read begun before the clear is
 * discarded.
 */
#include "services/vault/RecoveryMetadataCache.h"

void RecoveryMetadataCache::fill(std::uint64_t generationAtStart, Metadata metadata)
{
    if (generationAtStart != m_generation)
        return;
    m_held = std::move(metadata);
}

void RecoveryMetadataCache::clear()
{
    ++m_generation;
    m_held.reset();
}
