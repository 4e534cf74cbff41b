#include "BenchStores.h"
#include "BenchTask.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "platform/KeychainSecureStore.h"
#include "services/vault/CryptoService.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/VaultKeychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// The keychain part of a password unlock against the real Secret Service (the benchmark's
// private keyring): the six reads that the derivation waits for (the master salt, the master
// wrap and the token, each with its "__misplaced" copy, which a settled vault does not have),
// asked for together as the unlock asks for them, against the same six read one after another.
// The work is waiting for the keyring's answers, so the figure is a ratio of wall clock times.
namespace {

const QStringList kKeys{KeyEntry::masterSalt, KeyEntry::wrappedMaster, KeyEntry::token};
constexpr int kReadsPerSide = 20; // unlock phases per side and pair
constexpr int kPairs = 31;

QCoro::Task<void> readInTurn(SecureStore &store)
{
    for (const QString &key : kKeys) {
        (void)co_await store.read(key);
        (void)co_await store.read(key + KeyEntry::misplaced);
    }
}

double timeInTurn()
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kReadsPerSide; ++i)
        BenchTask::run(readInTurn(VaultKeychain::store()));
    return double(clock.nsecsElapsed()) / kReadsPerSide;
}

double timeTogether()
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kReadsPerSide; ++i) {
        const QList<QStringList> lists = BenchTask::run(VaultKeychain::candidateLists(kKeys));
        if (lists.size() != 3 || lists[0].size() != 1)
            return 1e12;
    }
    return double(clock.nsecsElapsed()) / kReadsPerSide;
}

struct Timeline {
    std::vector<double> ratios;
    std::vector<double> inTurnMs;
    std::vector<double> togetherMs;
};

const Timeline &timeline()
{
    static const Timeline measured = [] {
        Timeline t;
        for (int pair = 0; pair < kPairs; ++pair) {
            double together = 0;
            double inTurn = 0;
            if (pair % 2 == 0) {
                together = timeTogether();
                inTurn = timeInTurn();
            } else {
                inTurn = timeInTurn();
                together = timeTogether();
            }
            t.ratios.push_back(together / inTurn);
            t.inTurnMs.push_back(inTurn / 1e6);
            t.togetherMs.push_back(together / 1e6);
        }
        return t;
    }();
    return measured;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DebugLog::silence();
    static KeychainSecureStore keychain(QStringLiteral("com.drennvale.bench.unlock"));
    static BenchPreferences preferences;
    CryptoService::install(keychain, preferences);
    BenchTask::run(CryptoService::setupMasterPassword(QStringLiteral("bench master password")));
    BenchTask::run(CryptoService::completeSetup());
    CryptoService::lock();
    // The first read opens the session that every later one uses.
    (void)BenchTask::run(VaultKeychain::candidateLists(kKeys));

    RatioBenchmark::addSampledFigure("unlock_keychain_reads_together_vs_in_turn", 0.6,
                                     [] { return timeline().ratios; });
    RatioBenchmark::addReading("unlock_keychain_reads_in_turn_ms",
                               [] { return RatioBenchmark::median(timeline().inTurnMs); });
    RatioBenchmark::addReading("unlock_keychain_reads_together_ms",
                               [] { return RatioBenchmark::median(timeline().togetherMs); });
    return RatioBenchmark::runAll(argc, argv);
}
