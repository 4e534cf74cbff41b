#include "RatioBenchmark.h"

#include "core/crypto/Digest.h"
#include "services/items/PasskeyService.h"

#include <openssl/evp.h>

// Signing a passkey assertion (origin check, authenticator and client data, key from the
// stored seed, Ed25519) against the raw work: a key made from the same seed and one
// EVP_DigestSign of the same bytes.
namespace {

const PasskeyCredential &credential()
{
    static const PasskeyCredential value =
        PasskeyService::createPasskey(QStringLiteral("bank.example"), QStringLiteral("Bank"), QStringLiteral("ayse"));
    return value;
}

const QString kChallenge = QStringLiteral("3q2-7wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString kOrigin = QStringLiteral("https://login.bank.example");

QByteArray signedBytes()
{
    const auto result = PasskeyService::signAssertion(kChallenge, credential(), kOrigin);
    return PasskeyService::decodeBytes(result.authenticatorData) +
           Digest::sha256(PasskeyService::decodeBytes(result.clientDataJSON));
}

void rawSign(EVP_PKEY *key, const QByteArray &message, benchmark::State &state)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size())) != 1)
        state.SkipWithError("raw signing failed");
    benchmark::DoNotOptimize(signature);
    EVP_MD_CTX_free(ctx);
}

void signAssertion(benchmark::State &state)
{
    for (auto _ : state) {
        auto result = PasskeyService::signAssertion(kChallenge, credential(), kOrigin);
        benchmark::DoNotOptimize(result);
    }
}

void rawSignFromSeed(benchmark::State &state)
{
    const QByteArray seed = PasskeyService::decodeBytes(credential().privateKeySeed);
    const QByteArray message = signedBytes();
    for (auto _ : state) {
        EVP_PKEY *key = EVP_PKEY_new_raw_private_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size()));
        rawSign(key, message, state);
        EVP_PKEY_free(key);
    }
}

void rawSignWithReadyKey(benchmark::State &state)
{
    const QByteArray seed = PasskeyService::decodeBytes(credential().privateKeySeed);
    const QByteArray message = signedBytes();
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size()));
    for (auto _ : state)
        rawSign(key, message, state);
    EVP_PKEY_free(key);
}

void registerBenchmarks()
{
    RatioBenchmark::addPair("passkey_assertion_signing", 1.5, signAssertion, rawSignFromSeed);
    // For reference: against a signature with a key already made (the seed's public half is
    // computed on every use, as nothing secret is kept between assertions).
    RatioBenchmark::addPair("passkey_assertion_vs_ready_key", 3.0, signAssertion, rawSignWithReadyKey);
}

} // namespace

DRENNVALE_BENCH_MAIN(registerBenchmarks)
