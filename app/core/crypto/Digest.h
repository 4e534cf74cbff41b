#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>

// Hashes, HMACs and PBKDF2-HMAC-SHA256 (synchronous; run PBKDF2 off the UI thread).
class Digest {
public:
    static QByteArray sha1(const QByteArray &data);
    static QByteArray sha256(const QByteArray &data);
    static QByteArray hmacSha1(const QByteArray &key, const QByteArray &data);
    // 32 bytes of PBKDF2 with HMAC-SHA256; throws CryptoError on failure or a count below 1.
    static SecureBytes pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                    int outputBytes = 32);
};
