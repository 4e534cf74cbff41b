#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct evp_cipher_ctx_st;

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

    // Opens many sealed messages under one key: the context is keyed once (its key schedule and
    // hash key made once, not per message), and each message is decrypted where it lies.
    class Opener {
    public:
        // Throws CryptoError when the key is not 32 bytes or the context cannot be made.
        explicit Opener(const SecureBytes &key);
        ~Opener();
        Opener(const Opener &) = delete;
        Opener &operator=(const Opener &) = delete;

        // Decrypts the sealed form in `sealed` (size bytes) in place: the plaintext then stands in
        // the bytes after the nonce, and the view shows it. Throws CryptoError as open does; the
        // buffer's bytes are then undefined.
        QByteArrayView openInPlace(char *sealed, qsizetype size);

    private:
        struct ContextFree {
            void operator()(evp_cipher_ctx_st *context) const;
        };
        std::unique_ptr<evp_cipher_ctx_st, ContextFree> m_context;
    };

    // Seals many messages under one key, as seal does, each with its own random nonce: the
    // context is keyed once, not per message. For one thread.
    class Sealer {
    public:
        // Throws CryptoError when the key is not 32 bytes or the context cannot be made.
        explicit Sealer(const SecureBytes &key);
        ~Sealer();
        Sealer(const Sealer &) = delete;
        Sealer &operator=(const Sealer &) = delete;

        // The sealed form of the plaintext: nonce, cipher text, tag. Throws CryptoError.
        QByteArray seal(QByteArrayView plaintext);

    private:
        struct ContextFree {
            void operator()(evp_cipher_ctx_st *context) const;
        };
        std::unique_ptr<evp_cipher_ctx_st, ContextFree> m_context;
    };
};
