#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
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
};
