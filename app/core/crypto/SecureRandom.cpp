/*
 * Draws bytes and bounded integers from OpenSSL's RAND_bytes and throws CryptoError on any
 * failure.
 */
#include "core/crypto/SecureRandom.h"

#include "core/crypto/CryptoError.h"

#include <openssl/rand.h>

SecureBytes SecureRandom::bytes(qsizetype count)
{
    SecureBytes out(count);
    // A count of 0 gives an empty result without touching the source.
    if (count > 0 && RAND_bytes(out.bytes(), int(count)) != 1)
        throw CryptoError("Secure random source failed");
    return out;
}

uint32_t SecureRandom::uniform(uint32_t bound)
{
    if (bound == 0)
        throw CryptoError("Random bound must be above 0");
    // Reject the top values that would make the lower residues more likely.
    const uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    for (;;) {
        uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1)
            throw CryptoError("Secure random source failed");
        if (value < limit)
            return value % bound;
    }
}
