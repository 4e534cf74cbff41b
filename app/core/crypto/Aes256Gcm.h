#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>

// AES-256-GCM with a fresh 12-byte nonce per message and no associated data.
// Sealed form: nonce (12) | ciphertext (as long as the plaintext) | tag (16).
class Aes256Gcm {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr int kOverhead = kNonceSize + kTagSize;

    // Throws CryptoError when the key is not 32 bytes.
    static QByteArray seal(const SecureBytes &key, const QByteArray &plaintext);
    // Throws CryptoError on a short input, a wrong key or a damaged text (not told apart).
    static SecureBytes open(const SecureBytes &key, const QByteArray &sealed);

    // The same with the parts apart (formats that store nonce and tag in fields of their own).
    static QByteArray encrypt(const SecureBytes &key, const QByteArray &nonce, const QByteArray &plaintext,
                              QByteArray *tagOut);
    static SecureBytes decrypt(const SecureBytes &key, const QByteArray &nonce, const QByteArray &ciphertext,
                               const QByteArray &tag);
};
