#include "BenchStores.h"
#include "BenchTask.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "services/vault/CryptoService.h"

#include <QCoreApplication>
#include <openssl/evp.h>

// Unlocking with the master password (in-memory keychain) against one raw PBKDF2 of the
// same count: the unlock should cost little beyond its one derivation.
namespace {

BenchSecureStore store;
BenchPreferences preferences;
const QString kPassword = QStringLiteral("bench master password");

void unlock(benchmark::State &state)
{
    for (auto _ : state) {
        CryptoService::lock();
        if (!BenchTask::run(CryptoService::unlockWithPassword(kPassword)))
            state.SkipWithError("unlock failed");
    }
}

void rawPbkdf2(benchmark::State &state)
{
    const QByteArray password = kPassword.toUtf8();
    const QByteArray salt(32, 's');
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), 600000,
                          EVP_sha256(), 32, out);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DebugLog::silence();
    CryptoService::install(store, preferences);
    BenchTask::run(CryptoService::setupMasterPassword(kPassword));
    BenchTask::run(CryptoService::completeSetup());
    // One unlock against one derivation per pair, in many pairs: a side ran for the benchmark's
    // minimum time, one or two derivations of a fifth of a second each, so a pair spanned most of
    // a second. Even single derivations vary by a third on two busy cores (0.66-1.35 in 31 pairs)
    // against a limit 5% above the baseline, so the median is taken over twice as many.
    RatioBenchmark::addPair("vault_unlock_vs_pbkdf2", 1.05, unlock, rawPbkdf2, RatioBenchmark::WallClock::printed,
                            {1, 61});
    return RatioBenchmark::runAll(argc, argv);
}
