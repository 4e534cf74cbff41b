#pragma once

#include "core/crypto/SecureBytes.h"

#include <cstdint>

// The process-wide cryptographically secure random source (OpenSSL's DRBG).
class SecureRandom {
public:
    // Throws CryptoError when the source fails.
    static SecureBytes bytes(qsizetype count);
    // A uniform integer in [0, bound) by rejection sampling; bound must be above 0.
    static uint32_t uniform(uint32_t bound);
};
