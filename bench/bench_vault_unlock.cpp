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
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), 600000, EVP_sha256(), 32, out);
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
    RatioBenchmark::addPair("vault_unlock_vs_pbkdf2", 1.05, unlock, rawPbkdf2);
    return RatioBenchmark::runAll(argc, argv);
}
