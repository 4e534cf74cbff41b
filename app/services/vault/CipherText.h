#pragma once

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The cipher text form of every encrypted text: base64 of nonce (12) | ciphertext | tag (16),
// AES-256-GCM, under an explicit 32-byte key. A key that a lock zeroed in place is refused with
// VaultLockedError; a cipher text that is not base64 or does not verify raises CryptoError.
class CipherText {
public:
    static QString sealBytes(const QByteArray &bytes, const SecureBytes &key);
    // The same cipher text as the bytes of its base64 (ASCII), for writers that keep bytes.
    static QByteArray sealBytesToBase64(const QByteArray &bytes, const SecureBytes &key);
    static SecureBytes openBytes(const QString &cipherText, const SecureBytes &key);
    // The same from the cipher text's UTF-8 bytes, as the store reads them.
    static SecureBytes openBytes(const QByteArray &cipherText, const SecureBytes &key);
    // Text forms: UTF-8 inside; "" maps to "".
    static QString sealText(const QString &text, const SecureBytes &key);
    static QString openText(const QString &cipherText, const SecureBytes &key);

    // The UTF-8 bytes of a secret in a wiped buffer; a text that is not valid Unicode is refused
    // (CryptoError) rather than silently altered.
    static SecureBytes secretBytes(const QString &secret);

    // Opens many cipher texts under one key, one after another, as a listing's reader does: each
    // is decoded and decrypted in one buffer of the opener's own, reused from one text to the
    // next and wiped when the opener goes (or grows it), instead of a wiped buffer per text. For
    // one thread; the key must outlive the opener.
    class BatchOpener {
    public:
        // Throws VaultLockedError for a key a lock has zeroed.
        explicit BatchOpener(const SecureBytes &key);
        // The plaintext of the cipher text (its base64 bytes), valid until the next open; throws
        // as openBytes does.
        QByteArrayView open(QByteArrayView cipherText);

    private:
        const SecureBytes &m_key;
        Aes256Gcm::Opener m_cipher;
        SecureBytes m_buffer;
    };

    // Seals many payloads under one key, one after another, as sealBytesToBase64 does each: the
    // cipher context is keyed once. For one thread; the key must outlive the sealer.
    class BatchSealer {
    public:
        // Throws VaultLockedError for a key a lock has zeroed.
        explicit BatchSealer(const SecureBytes &key);
        // The cipher text (base64) of the bytes, as sealBytesToBase64 gives it.
        QByteArray sealToBase64(QByteArrayView bytes);

    private:
        const SecureBytes &m_key;
        Aes256Gcm::Sealer m_cipher;
    };
};
