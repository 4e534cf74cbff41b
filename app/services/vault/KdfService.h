#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QCoroTask>

// The rounds a derivation of `requested` rounds runs: `requested`, unless the program linked a
// definition of its own (the fuzz targets run one).
int kdfRoundsToRun(int requested);

// Password-based key derivation that never runs on the UI thread.
class KdfService {
public:
    // PBKDF2-HMAC-SHA256, 32 bytes. Runs on a background worker of its own and is awaited;
    // throws CryptoError when the derivation fails. The password copy is wiped afterwards.
    static QCoro::Task<SecureBytes> pbkdf2Sha256(int iterations, SecureBytes password, QByteArray salt);

private:
    // This platform's host offers no native derivation.
    static bool isNativeDerivationAvailable() { return false; }
};
