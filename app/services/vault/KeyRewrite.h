#pragma once

#include "core/crypto/SecureBytes.h"

#include <QCoroTask>
#include <memory>

// The key rewrite after an adoption. An adoption replaces the loaded data key while local rows
// are still under the old one. Until the item store has rewritten them, the keychain keeps the
// old key wrapped under the new one ("rewrite_previous_dek"); every unlock that loads the new
// key loads the old one with it, and the item store resumes the rewrite.
class KeyRewrite {
public:
    // The old key, or null when no rewrite is pending.
    static std::shared_ptr<const SecureBytes> previousKey();
    // Writes the trace of a rewrite: previous wrapped under dek, the key that replaces it.
    static QCoro::Task<void> writeTrace(SecureBytes previous, SecureBytes dek);
    // Holds previous as the old key of the rewrite the trace was written for.
    static void hold(const SecureBytes &previous);
    // After an unlock: picks up the trace of a pending rewrite under the loaded key, or drops a
    // trace that it cannot read. Failures are logged, never raised.
    static QCoro::Task<void> loadPending();
    // Called by the item store once every row it could read is under the loaded key.
    static QCoro::Task<void> finish();
    // Wipes the held old key (at every lock and load).
    static void wipe();
};
