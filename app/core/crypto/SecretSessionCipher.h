#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <memory>
#include <optional>

// The Secret Service's "dh-ietf1024-sha256-aes128-cbc-pkcs7" transfer: a Diffie-Hellman
// exchange in the 1024-bit MODP group of RFC 2409, the shared value padded to the prime's
// length, HKDF-SHA256 without salt or info for a 128-bit AES key, and AES-128-CBC with PKCS#7
// padding for each secret sent. The private exponent (256 bits) and the key are wiped with the
// object.
class SecretSessionCipher {
public:
    // A fresh private exponent; throws CryptoError when the random source fails.
    SecretSessionCipher();
    ~SecretSessionCipher();
    SecretSessionCipher(const SecretSessionCipher &) = delete;
    SecretSessionCipher &operator=(const SecretSessionCipher &) = delete;

    // Ours, big-endian, to send with the session request.
    QByteArray publicValue() const;
    // Derives the key from the service's public value; false when that value is not an
    // element of the group (0, 1, p-1 or beyond p), which would give a known key.
    bool agree(const QByteArray &peerPublicValue);
    bool hasKey() const { return !m_key.isEmpty(); }

    // The plain bytes of one secret; nothing when there is no key yet, the vector is not one
    // block long or the padding is wrong.
    std::optional<SecureBytes> decrypt(const QByteArray &iv, const QByteArray &ciphertext) const;

private:
    struct Numbers;
    std::unique_ptr<Numbers> m_numbers;
    SecureBytes m_key;
};
