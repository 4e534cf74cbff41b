#pragma once

#include "core/crypto/SecureBytes.h"

#include <memory>

// Remembers which data key was loaded when an operation started, without keeping the key
// alive after a lock, so that the operation can tell before each write or upload whether the
// same key is still loaded.
class VaultKeyWatch {
public:
    // Watches the key loaded now (none when locked).
    static VaultKeyWatch current();

    bool hadKey() const { return m_hadKey; }
    // The watched key while it is still the loaded one, else null.
    std::shared_ptr<const SecureBytes> key() const;
    bool stillLoaded() const { return bool(key()); }

private:
    std::weak_ptr<const SecureBytes> m_key;
    bool m_hadKey = false;
};
