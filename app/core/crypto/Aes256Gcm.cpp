/*
 * AES-256-GCM over OpenSSL's EVP interface, in three forms. One-shot encrypt and decrypt take the
 * nonce and tag apart; seal and open use the joined nonce, text and tag layout; Opener and Sealer
 * key one context and reuse it for each message. Every form uses the one cipher from aes256Gcm and
 * turns any failed step into a CryptoError.
 */
#include "core/crypto/Aes256Gcm.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/SecureRandom.h"

#include <cstring>
#include <memory>
#include <openssl/evp.h>

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

CipherContext newContext()
{
    // A null context means allocation failed; throwing here keeps a null pointer out of the cipher
    // calls.
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throw CryptoError("Cipher context could not be created");
    return context;
}

// Fetched once: with OpenSSL 3 the legacy EVP_aes_256_gcm() makes every init look the
// algorithm up again in the provider store (locks and name compares), which cost more than
// sealing a small payload.
const EVP_CIPHER *aes256Gcm()
{
    // A function-local static is initialised once, even with several threads. If the fetch fails
    // it stays null, so every later call throws again.
    static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), &EVP_CIPHER_free);
    if (!cipher)
        throw CryptoError("AES-256-GCM is not available");
    return cipher.get();
}

void checkKeyAndNonce(const SecureBytes &key, const QByteArray &nonce)
{
    // Checked before any OpenSSL call, because OpenSSL reads the key and nonce by the lengths in
    // the constants, not by the arrays' sizes.
    if (key.size() != Aes256Gcm::kKeySize)
        throw CryptoError("Key must be 32 bytes");
    if (nonce.size() != Aes256Gcm::kNonceSize)
        throw CryptoError("Nonce must be 12 bytes");
}

} // namespace

namespace {

// Encrypts `size` bytes at `plaintext` into as many at `out` and writes the tag's 16 bytes at
// `tag`: the callers choose where the cipher text lives, so that none is copied afterwards.
void encryptInto(const SecureBytes &key, const QByteArray &nonce, const char *plaintext, qsizetype size,
                 unsigned char *out, unsigned char *tag)
{
    checkKeyAndNonce(key, nonce);
    auto context = newContext();
    // GCM writes no bytes in the final step, so out + length stays inside the buffer and the
    // cipher text is exactly size bytes.
    int length = 0;
    // The chain stops at the first failing call. The nonce length is set before key and nonce are
    // given, because the nonce is read at that length.
    const bool ok =
        EVP_EncryptInit_ex(context.get(), aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, Aes256Gcm::kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes(),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
        (size == 0 || EVP_EncryptUpdate(context.get(), out, &length, reinterpret_cast<const unsigned char *>(plaintext),
                                        int(size)) == 1) &&
        EVP_EncryptFinal_ex(context.get(), out + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, Aes256Gcm::kTagSize, tag) == 1;
    if (!ok)
        throw CryptoError("Encryption failed");
}

} // namespace

QByteArray Aes256Gcm::encrypt(const SecureBytes &key, const QByteArray &nonce, const QByteArray &plaintext,
                              QByteArray *tagOut)
{
    // The cipher text is as long as the plaintext, so both buffers are sized up front and filled
    // in place.
    QByteArray ciphertext(plaintext.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    encryptInto(key, nonce, plaintext.constData(), plaintext.size(),
                reinterpret_cast<unsigned char *>(ciphertext.data()), reinterpret_cast<unsigned char *>(tag.data()));
    if (tagOut)
        *tagOut = tag;
    return ciphertext;
}

SecureBytes Aes256Gcm::decrypt(const SecureBytes &key, const QByteArray &nonce, const QByteArray &ciphertext,
                               const QByteArray &tag)
{
    checkKeyAndNonce(key, nonce);
    if (tag.size() != kTagSize)
        throw CryptoError("Tag must be 16 bytes");
    auto context = newContext();
    SecureBytes plaintext(ciphertext.size());
    int length = 0;
    // A copy, because setting the tag takes a writable pointer and tag is const.
    QByteArray tagCopy = tag;
    // The tag is set before the final step, which is where GCM compares it. A wrong key, nonce,
    // text or tag all fail there with the same message.
    const bool ok =
        EVP_DecryptInit_ex(context.get(), aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes(),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
        (ciphertext.isEmpty() || EVP_DecryptUpdate(context.get(), plaintext.bytes(), &length,
                                                   reinterpret_cast<const unsigned char *>(ciphertext.constData()),
                                                   int(ciphertext.size())) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tagCopy.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plaintext.bytes() + length, &length) == 1;
    if (!ok)
        throw CryptoError("Decryption failed: authentication tag mismatch");
    return plaintext;
}

QByteArray Aes256Gcm::seal(const SecureBytes &key, const QByteArray &plaintext)
{
    // Each call draws a fresh random nonce, which is stored in front of the cipher text.
    const QByteArray nonce = SecureRandom::bytes(kNonceSize).toByteArray();
    // Encrypted straight into the sealed form: a payload of megabytes is not held twice.
    QByteArray sealed(kOverhead + plaintext.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    std::memcpy(out, nonce.constData(), std::size_t(kNonceSize));
    // For a 100-byte plaintext the buffer is 128 bytes: the nonce at 0 to 11, the cipher text at
    // 12 to 111 and the tag at 112 to 127.
    encryptInto(key, nonce, plaintext.constData(), plaintext.size(), out + kNonceSize,
                out + kNonceSize + plaintext.size());
    return sealed;
}

SecureBytes Aes256Gcm::open(const SecureBytes &key, const QByteArray &sealed)
{
    // Anything under 28 bytes cannot hold nonce and tag; exactly 28 bytes opens to an empty
    // plaintext.
    if (sealed.size() < kOverhead)
        throw CryptoError("Cipher text is too short");
    // The middle slice is the sealed size minus 28 bytes, so the tag is always the last 16.
    return decrypt(key, sealed.left(kNonceSize), sealed.mid(kNonceSize, sealed.size() - kOverhead),
                   sealed.right(kTagSize));
}

void Aes256Gcm::Opener::ContextFree::operator()(evp_cipher_ctx_st *context) const
{
    EVP_CIPHER_CTX_free(context);
}

// The context is made in the initialiser, so a throw in the body still frees it through the
// member's deleter.
Aes256Gcm::Opener::Opener(const SecureBytes &key) : m_context(EVP_CIPHER_CTX_new())
{
    if (key.size() != kKeySize)
        throw CryptoError("Key must be 32 bytes");
    if (!m_context)
        throw CryptoError("Cipher context could not be created");
    // The cipher and nonce length are set first, then the key with no nonce; each message supplies
    // its own nonce in openInPlace.
    if (EVP_DecryptInit_ex(m_context.get(), aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(m_context.get(), nullptr, nullptr, key.bytes(), nullptr) != 1)
        throw CryptoError("Cipher context could not be keyed");
}

Aes256Gcm::Opener::~Opener() = default;

QByteArrayView Aes256Gcm::Opener::openInPlace(char *sealed, qsizetype size)
{
    if (size < kOverhead)
        throw CryptoError("Cipher text is too short");
    auto *nonce = reinterpret_cast<unsigned char *>(sealed);
    unsigned char *text = nonce + kNonceSize;
    // For a 60-byte buffer the plaintext is the 32 bytes at 12 to 43, and the tag sits at 44 to
    // 59.
    const int length = int(size - kOverhead);
    unsigned char *tag = text + length;
    int written = 0;
    int last = 0;
    // The same key, a new nonce: the init with the nonce alone keeps the keyed state.
    const bool ok = EVP_DecryptInit_ex(m_context.get(), nullptr, nullptr, nullptr, nonce) == 1 &&
                    (length == 0 || EVP_DecryptUpdate(m_context.get(), text, &written, text, length) == 1) &&
                    EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(m_context.get(), text + written, &last) == 1;
    // Decryption overwrites the cipher text as it goes, so after a failure the buffer holds
    // neither the cipher text nor a checked plaintext.
    if (!ok)
        throw CryptoError("Decryption failed: authentication tag mismatch");
    // The view points into the caller's buffer and is valid only while that buffer is.
    return QByteArrayView(reinterpret_cast<const char *>(text), length);
}

void Aes256Gcm::Sealer::ContextFree::operator()(evp_cipher_ctx_st *context) const
{
    EVP_CIPHER_CTX_free(context);
}

Aes256Gcm::Sealer::Sealer(const SecureBytes &key) : m_context(EVP_CIPHER_CTX_new())
{
    if (key.size() != kKeySize)
        throw CryptoError("Key must be 32 bytes");
    if (!m_context)
        throw CryptoError("Cipher context could not be created");
    if (EVP_EncryptInit_ex(m_context.get(), aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(m_context.get(), nullptr, nullptr, key.bytes(), nullptr) != 1)
        throw CryptoError("Cipher context could not be keyed");
}

Aes256Gcm::Sealer::~Sealer() = default;

QByteArray Aes256Gcm::Sealer::seal(QByteArrayView plaintext)
{
    // The layout is the same as the static seal's: nonce, cipher text, then the tag written
    // straight after the text.
    QByteArray sealed(kOverhead + plaintext.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // Each message gets a new random nonce while the key stays set in the context.
    const SecureBytes fresh = SecureRandom::bytes(kNonceSize);
    std::memcpy(nonce, fresh.constData(), std::size_t(kNonceSize));
    unsigned char *text = nonce + kNonceSize;
    const int length = int(plaintext.size());
    int written = 0;
    int last = 0;
    // The same key, a new nonce: the init with the nonce alone keeps the keyed state.
    const bool ok =
        EVP_EncryptInit_ex(m_context.get(), nullptr, nullptr, nullptr, nonce) == 1 &&
        (length == 0 || EVP_EncryptUpdate(m_context.get(), text, &written,
                                          reinterpret_cast<const unsigned char *>(plaintext.data()), length) == 1) &&
        EVP_EncryptFinal_ex(m_context.get(), text + written, &last) == 1 &&
        EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, text + length) == 1;
    if (!ok)
        throw CryptoError("Encryption failed");
    return sealed;
}
