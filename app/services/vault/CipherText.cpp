/*
 * Seals and opens AES-256-GCM cipher texts in base64 form under a key the caller passes in. Before
 * any cipher work, every path refuses a key-sized buffer that a lock has zeroed. The one-shot
 * functions encode or decode a whole text on each call. BatchOpener and BatchSealer key their
 * cipher context once, then repeat the zeroed-key check on every call, because a lock can zero the
 * key they reference between calls.
 */
#include "services/vault/CipherText.h"

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/StrictText.h"
#include "services/vault/VaultLockedError.h"

#include <algorithm>

namespace {

// A data key zeroed in place by a lock: an operation still holding it must stop rather than
// encrypt under (or try to read with) all-zero bytes.
void requireLiveCipherKey(const SecureBytes &key)
{
    // Every byte is ORed in, so bits stays zero only when each byte of the key is zero.
    unsigned char bits = 0;
    for (qsizetype i = 0; i < key.size(); ++i)
        bits |= key.bytes()[i];
    // Only a buffer of exactly the AES key size counts as a zeroed key; an all-zero buffer of
    // another length passes this check.
    if (key.size() == Aes256Gcm::kKeySize && bits == 0)
        throw VaultLockedError("Vault is locked");
}

template <typename Text> SecureBytes openCipherBase64(const Text &cipherText, const SecureBytes &key)
{
    requireLiveCipherKey(key);
    const auto sealed = StrictText::fromBase64(cipherText);
    if (!sealed)
        throw CryptoError("Cipher text is not base64");
    return Aes256Gcm::open(key, *sealed);
}

} // namespace

QString CipherText::sealBytes(const QByteArray &bytes, const SecureBytes &key)
{
    requireLiveCipherKey(key);
    return StrictText::toBase64(Aes256Gcm::seal(key, bytes));
}

QByteArray CipherText::sealBytesToBase64(const QByteArray &bytes, const SecureBytes &key)
{
    requireLiveCipherKey(key);
    return Aes256Gcm::seal(key, bytes).toBase64();
}

SecureBytes CipherText::openBytes(const QString &cipherText, const SecureBytes &key)
{
    return openCipherBase64(cipherText, key);
}

SecureBytes CipherText::openBytes(const QByteArray &cipherText, const SecureBytes &key)
{
    return openCipherBase64(cipherText, key);
}

QString CipherText::sealText(const QString &text, const SecureBytes &key)
{
    // Empty text skips the cipher, so "" is never turned into a cipher text, and openText maps ""
    // back to "".
    if (text.isEmpty())
        return QString();
    const SecureBytes plain = secretBytes(text);
    // fromRawData wraps the bytes of plain without copying them, so the UTF-8 secret is not
    // duplicated into an ordinary QByteArray.
    return sealBytes(QByteArray::fromRawData(plain.constData(), plain.size()), key);
}

QString CipherText::openText(const QString &cipherText, const SecureBytes &key)
{
    if (cipherText.isEmpty())
        return QString();
    const SecureBytes plain = openBytes(cipherText, key);
    auto text = StrictText::fromUtf8(QByteArray::fromRawData(plain.constData(), plain.size()));
    if (!text)
        throw CryptoError("Decrypted text is not valid UTF-8");
    return *text;
}

SecureBytes CipherText::secretBytes(const QString &secret)
{
    auto bytes = StrictText::toUtf8(secret);
    if (!bytes)
        throw CryptoError("The secret is not valid text");
    SecureBytes out(*bytes);
    // Once its bytes are copied into out, the array from toUtf8 goes to SecureBytes::wipe, so the
    // intermediate array does not keep the secret.
    SecureBytes::wipe(*bytes);
    return out;
}

// The comma operator runs the zeroed-key check before m_key binds and before m_cipher is keyed
// with the same key.
CipherText::BatchOpener::BatchOpener(const SecureBytes &key) : m_key((requireLiveCipherKey(key), key)), m_cipher(key)
{
}

CipherText::BatchSealer::BatchSealer(const SecureBytes &key) : m_key((requireLiveCipherKey(key), key)), m_cipher(key)
{
}

QByteArray CipherText::BatchSealer::sealToBase64(QByteArrayView bytes)
{
    // A lock zeroes the key in place: the keyed context would go on without it.
    requireLiveCipherKey(m_key);
    return m_cipher.seal(bytes).toBase64();
}

QByteArrayView CipherText::BatchOpener::open(QByteArrayView cipherText)
{
    // A lock zeroes the key in place: the keyed context would go on without it.
    requireLiveCipherKey(m_key);
    // Padded base64 decodes to at most three bytes per four characters, so 44 characters need at
    // most 33 bytes.
    const qsizetype needed = cipherText.size() / 4 * 3;
    // Growing to at least twice the old size keeps reallocations rare: a 64-byte buffer asked for
    // 100 becomes 128.
    if (needed > m_buffer.size())
        m_buffer = SecureBytes(std::max(needed, 2 * m_buffer.size())); // the old one is wiped
    const qsizetype sealed = StrictText::fromBase64Into(cipherText, m_buffer.data());
    // A negative count marks input that is not base64; otherwise sealed is the number of bytes
    // decoded into m_buffer.
    if (sealed < 0)
        throw CryptoError("Cipher text is not base64");
    // Decryption happens inside m_buffer, so the returned view points into it, and the next open
    // overwrites it or, after growth, frees it.
    return m_cipher.openInPlace(m_buffer.data(), sealed);
}
