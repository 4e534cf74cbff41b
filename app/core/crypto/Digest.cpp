/*
 * Hashes, HMAC-SHA1 and PBKDF2-HMAC-SHA256 through OpenSSL's one-shot calls. Each returns a new
 * buffer sized by the digest or by the request. HMAC and key derivation failures throw
 * CryptoError, while the plain hashes write straight into a buffer of the digest's fixed length.
 */
#include "core/crypto/Digest.h"

#include "core/crypto/CryptoError.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace {

QByteArray hmac(const EVP_MD *md, const QByteArray &key, const QByteArray &data)
{
    // EVP_MAX_MD_SIZE fits any digest; length then gives the real size, 20 bytes for SHA-1.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(md, key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), out, &length))
        throw CryptoError("HMAC failed");
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

} // namespace

QByteArray Digest::sha1(const QByteArray &data)
{
    QByteArray out(SHA_DIGEST_LENGTH, '\0');
    SHA1(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
         reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

QByteArray Digest::sha256(const QByteArray &data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

QByteArray Digest::hmacSha1(const QByteArray &key, const QByteArray &data)
{
    return hmac(EVP_sha1(), key, data);
}

SecureBytes Digest::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int outputBytes)
{
    // Zero or negative counts are rejected before the output buffer is allocated.
    if (iterations < 1 || outputBytes < 1)
        throw CryptoError("Invalid key derivation parameters");
    // The key comes back in SecureBytes, for example 32 bytes when outputBytes is 32, unlike the
    // plain QByteArray of the hashes.
    SecureBytes out(outputBytes);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), outputBytes, out.bytes()) != 1)
        throw CryptoError("Key derivation failed");
    return out;
}
