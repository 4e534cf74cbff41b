/*
 * Runs the client half of the secret transfer: the constructor draws a private exponent and
 * computes the public value, publicValue hands that value out, agree combines the peer's value
 * into the shared AES key, and decrypt then opens secrets with that key. Calls must come in that
 * order, since decrypt gives nothing until an agree has succeeded. The big numbers live in Numbers
 * behind a pointer and are cleared when they are freed.
 */
#include "core/crypto/SecretSessionCipher.h"

#include "core/crypto/CryptoError.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/random.h>

namespace {

// The 1024-bit prime in bytes; public and shared values are always padded to this length.
constexpr int kPrimeBytes = 128;
constexpr int kKeyBytes = 16;
constexpr int kBlockBytes = 16;
constexpr int kExponentBytes = 32;

struct BnFree {
    // BN_clear_free zeroes the number before freeing it, so secret and shared values leave no
    // trace in freed memory.
    void operator()(BIGNUM *n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};

BIGNUM *fromBytes(const QByteArray &bytes)
{
    // Big-endian; empty input gives zero, which agree's range check then refuses.
    return BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), nullptr);
}

} // namespace

struct SecretSessionCipher::Numbers {
    Bn prime{BN_get_rfc2409_prime_1024(nullptr)};
    // Taken from OpenSSL's secure heap when one has been set up.
    Bn secret{BN_secure_new()};
    Bn pub{BN_new()};
};

SecretSessionCipher::SecretSessionCipher() : m_numbers(std::make_unique<Numbers>())
{
    Numbers &n = *m_numbers;
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn generator(BN_new());
    if (!ctx || !n.prime || !n.secret || !n.pub || !generator || !BN_set_word(generator.get(), 2))
        throw CryptoError("The key exchange could not be set up");
    // A 256-bit exponent: twice and more the strength of the 1024-bit group, at a quarter of
    // the work of a full-length one. Straight from the kernel's generator: OpenSSL's own would
    // first have to set itself up, which costs more than the exchange.
    SecureBytes random(kExponentBytes);
    // The top bit is forced on so the exponent always has exactly 256 bits, in [2^255, 2^256), and
    // leading zero bytes never make it shorter. Flags 0 make the call wait until the kernel's pool
    // is ready.
    if (getrandom(random.data(), size_t(random.size()), 0) != random.size() ||
        !BN_bin2bn(random.bytes(), int(random.size()), n.secret.get()) ||
        !BN_set_bit(n.secret.get(), kExponentBytes * 8 - 1))
        throw CryptoError("The random source failed");
    // The exponentiation below then takes a path whose timing does not follow the exponent's bits.
    BN_set_flags(n.secret.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp_mont_consttime(n.pub.get(), generator.get(), n.secret.get(), n.prime.get(), ctx.get(), nullptr))
        throw CryptoError("The key exchange could not be set up");
}

SecretSessionCipher::~SecretSessionCipher() = default;

QByteArray SecretSessionCipher::publicValue() const
{
    QByteArray out(kPrimeBytes, '\0');
    // Left-pads with zeros, so a value that fits in 127 bytes still goes out as 128.
    BN_bn2binpad(m_numbers->pub.get(), reinterpret_cast<unsigned char *>(out.data()), kPrimeBytes);
    return out;
}

bool SecretSessionCipher::agree(const QByteArray &peerPublicValue)
{
    Numbers &n = *m_numbers;
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn peer(fromBytes(peerPublicValue));
    // upper becomes p-1 for the range check below.
    Bn upper(BN_dup(n.prime.get()));
    Bn shared(BN_secure_new());
    if (!ctx || !peer || !upper || !shared || !BN_sub_word(upper.get(), 1))
        return false;
    // 1 < peer < p-1.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), upper.get()) >= 0)
        return false;
    if (!BN_mod_exp_mont_consttime(shared.get(), peer.get(), n.secret.get(), n.prime.get(), ctx.get(), nullptr))
        return false;
    SecureBytes input(kPrimeBytes);
    // Padded the same way as publicValue, so leading zero bytes count in the key input as well.
    if (BN_bn2binpad(shared.get(), input.bytes(), kPrimeBytes) != kPrimeBytes)
        return false;

    SecureBytes key(kKeyBytes);
    EVP_PKEY_CTX *kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // Neither salt nor info is set, so HKDF runs with empty ones.
    const bool derived = kdf && EVP_PKEY_derive_init(kdf) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) > 0 &&
                         EVP_PKEY_CTX_set1_hkdf_key(kdf, input.bytes(), int(input.size())) > 0 && [&] {
                             size_t length = kKeyBytes;
                             return EVP_PKEY_derive(kdf, key.bytes(), &length) > 0 && length == size_t(kKeyBytes);
                         }();
    EVP_PKEY_CTX_free(kdf);
    if (!derived)
        return false;
    // Only a successful exchange replaces the key; a failed call keeps any earlier one.
    m_key = std::move(key);
    return true;
}

std::optional<SecureBytes> SecretSessionCipher::decrypt(const QByteArray &iv, const QByteArray &ciphertext) const
{
    if (m_key.isEmpty() || iv.size() != kBlockBytes || ciphertext.isEmpty() || ciphertext.size() % kBlockBytes != 0)
        return std::nullopt;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // CBC decryption never writes more than its input. For a 32-byte ciphertext that holds 20
    // plain bytes, the update writes the first block (16 bytes) and holds back the last; the final
    // step checks and strips 12 padding bytes and writes the remaining 4.
    SecureBytes plain(ciphertext.size());
    int written = 0;
    int last = 0;
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, m_key.bytes(),
                           reinterpret_cast<const unsigned char *>(iv.constData())) > 0 &&
        EVP_DecryptUpdate(ctx, plain.bytes(), &written, reinterpret_cast<const unsigned char *>(ciphertext.constData()),
                          int(ciphertext.size())) > 0 &&
        EVP_DecryptFinal_ex(ctx, plain.bytes() + written, &last) > 0;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    // Copies out only the plain length; the full buffer is wiped when plain goes.
    return SecureBytes(plain.constData(), written + last);
}
