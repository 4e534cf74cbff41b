#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

// The recovery metadata that every sync envelope carries, kept in memory while the vault is
// unlocked so that an export does not read five keychain entries each time. Any change of the
// keychain entries and every lock or unlock clear it; a read that began before a clear never
// fills it, so it never holds what the keychain no longer holds.
class RecoveryMetadataCache {
public:
    using Metadata = std::optional<nlohmann::ordered_json>;

    // The held metadata (which may itself be "none"), or nothing when it has to be read.
    const std::optional<Metadata> &held() const { return m_held; }
    // Taken before a read; fill() ignores the read when a clear came in between.
    std::uint64_t generation() const { return m_generation; }
    void fill(std::uint64_t generationAtStart, Metadata metadata);
    void clear();

private:
    std::optional<Metadata> m_held;
    std::uint64_t m_generation = 0;
};
