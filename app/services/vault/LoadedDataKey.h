#pragma once

#include "core/crypto/SecureBytes.h"

#include <QtGlobal>
#include <memory>

// The loaded data key of the process. Two copies are held, both wiped on lock; the shared one
// is the object every running operation holds, and it is zeroed in place, so holders see the
// lock at their next use of it.
class LoadedDataKey {
public:
    // The loaded data key (shared, read-only), or null while locked.
    static std::shared_ptr<const SecureBytes> shared();
    static bool isLoaded();
    // Wipes the key loaded before; throws CryptoError for a key that is not 32 bytes.
    static void load(const SecureBytes &dek);
    // Ends the access: the key, the key of a pending rewrite, the recovery metadata kept and a
    // fingerprint check still waiting.
    static void wipe();
    // Moves on at every lock and every load of a data key: a fingerprint check that was asked
    // before either belongs to an access that is over.
    static quint64 accessEpoch();
};
