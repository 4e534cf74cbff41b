#include "BenchTask.h"
#include "BenchVault.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/crypto/Digest.h"
#include "platform/KeychainSecureStore.h"
#include "platform/SettingsPreferencesStore.h"
#include "platform/SystemClock.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/KeyDerivation.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

// From the program's start to the first painted card of the vault list: the host started as
// users start it, the master password typed into the unlock screen, a vault of 10,000 items of
// about 1 KiB in the real keychain and item store of the benchmark's private home. Held against
// the work no start can avoid, measured in this process: one key derivation at the vault's own
// parameters and the raw read of the list (open the file, decrypt and parse every row). Both in
// processor time; the wall clock of the start is printed beside it.
namespace {

constexpr int kItems = 10000;
constexpr qint64 kNowMs = 1700000000000LL;
// The same vault serves the start-up benchmark, whichever of the two runs first.
const QString kPassword = QStringLiteral("bench start-up password");

KeychainSecureStore keychain;
SettingsPreferencesStore preferences;
QString dbKey;
KeyDerivation::DecodedSalt masterSalt;

double nowMs(clockid_t clock)
{
    timespec at{};
    clock_gettime(clock, &at);
    return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
}

// Sets the vault up as a first start leaves it (or takes the one there), fills its store up to
// kItems items and notes what the baseline needs; locked again at the end.
void setUpVault()
{
    CryptoService::install(keychain, preferences, nullptr);
    if (BenchTask::run(CryptoService::isFirstLaunch())) {
        (void)BenchTask::run(CryptoService::setupMasterPassword(kPassword));
        BenchTask::run(CryptoService::completeSetup());
    } else if (!BenchTask::run(CryptoService::unlockWithPassword(kPassword))) {
        qFatal("bench_start_to_list: the vault in the benchmark's keychain does not open");
    }
    const auto key = CryptoService::loadedKey();
    {
        SqlCipherDatabaseService store(SqlCipherDatabaseService::defaultFolder(), SystemClock::instance());
        const QStringList ids = BenchTask::run(store.getAllVaultItemIds());
        QList<VaultItem> items;
        for (int i = 0; i < kItems; ++i) {
            VaultItem item;
            item.id = QStringLiteral("list-item-%1").arg(i);
            if (ids.contains(item.id))
                continue;
            item.title = QStringLiteral("Item %1").arg(i);
            item.color = 4283215696LL;
            item.createdAt = item.updatedAt = kNowMs + i;
            item.encryptedPayload = CipherText::sealText(benchLoginPayload(i, kNowMs), *key);
            items << item;
        }
        if (!items.isEmpty())
            BenchTask::run(store.insertVaultItems(items));
        if (BenchTask::run(store.getAllVaultItems()).size() != kItems)
            qFatal("bench_start_to_list: the store does not hold %d items", kItems);
    }
    dbKey = CipherText::openText(*BenchTask::run(keychain.read(QStringLiteral("db_key_wrapped"))), *key);
    masterSalt = KeyDerivation::decodeSalt(*BenchTask::run(keychain.read(QStringLiteral("master_salt"))));
}

struct Run {
    double wallMs = 0;
    double cpuMs = 0;
    // Return pressed in the unlock screen → first card painted, wall clock.
    double returnToCardMs = 0;
};

Run startToList()
{
    QProcess process;
    const double started = nowMs(CLOCK_MONOTONIC);
    process.start(QStringLiteral(DRENNVALE_BENCH_BIN "/bench_startup_list"), {kPassword});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("bench_start_to_list: the program did not reach its first card or did not end cleanly: %s",
               process.readAllStandardError().constData());
    const QByteArray out = process.readAllStandardOutput();
    const auto field = [&out](const char *name) {
        const qsizetype at = out.indexOf(name);
        return at < 0 ? QByteArray() : out.mid(at + qsizetype(std::strlen(name))).split('\n').first().trimmed();
    };
    const QByteArray frame = field("frame_ns=");
    const QByteArray pressed = field("return_ns=");
    if (frame.isEmpty() || pressed.isEmpty())
        qFatal("bench_start_to_list: the program did not report its Return and its first card");
    return {double(frame.toLongLong()) / 1e6 - started, field("cpu_ns=").toDouble() / 1e6,
            double(frame.toLongLong() - pressed.toLongLong()) / 1e6};
}

Run baseline()
{
    const double wall = nowMs(CLOCK_MONOTONIC);
    const double cpu = nowMs(CLOCK_PROCESS_CPUTIME_ID);
    const SecureBytes kek = Digest::pbkdf2Sha256(kPassword.toUtf8(), masterSalt.salt, masterSalt.iterations);
    benchmark::DoNotOptimize(kek.constData());
    // The list is read with the loaded key, as the program reads it after the derivation.
    const auto key = CryptoService::loadedKey();
    rawListRead(QDir(SqlCipherDatabaseService::defaultFolder()).filePath(QStringLiteral("drennvale.db")), dbKey, *key);
    return {nowMs(CLOCK_MONOTONIC) - wall, nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

// One derivation of the master password at the vault's own parameters (600,000 rounds of
// PBKDF2-SHA256), alone: what no unlock can avoid, in wall-clock milliseconds.
double derivationWallMs()
{
    const double wall = nowMs(CLOCK_MONOTONIC);
    const SecureBytes kek = Digest::pbkdf2Sha256(kPassword.toUtf8(), masterSalt.salt, masterSalt.iterations);
    benchmark::DoNotOptimize(kek.constData());
    return nowMs(CLOCK_MONOTONIC) - wall;
}

struct Samples {
    std::vector<double> cpuRatios;
    // Return → first card against one derivation measured beside it.
    std::vector<double> returnToCardRatios;
    std::vector<double> returnToCardMs, derivationMs;
    std::vector<double> startWallMs, startCpuMs, baseWallMs, baseCpuMs;
};

const Samples &measure()
{
    static const Samples samples = [] {
        Samples result;
        // The baseline reads the list with the data key, which the started program derives itself.
        (void)BenchTask::run(CryptoService::unlockWithPassword(kPassword));
        // Pairs in alternating order, so that the machine's mood touches both sides alike; the
        // first pair warms the file cache and is dropped. One start's processor time swings by a
        // fifth from one start to the next: 15 pairs keep the median steady.
        for (int round = 0; round < 16; ++round) {
            Run start, base;
            double derivation = 0;
            if (round % 2 == 0) {
                start = startToList();
                base = baseline();
                derivation = derivationWallMs();
            } else {
                derivation = derivationWallMs();
                base = baseline();
                start = startToList();
            }
            if (round == 0)
                continue;
            result.cpuRatios.push_back(start.cpuMs / base.cpuMs);
            result.startWallMs.push_back(start.wallMs);
            result.startCpuMs.push_back(start.cpuMs);
            result.baseWallMs.push_back(base.wallMs);
            result.baseCpuMs.push_back(base.cpuMs);
            result.returnToCardRatios.push_back(start.returnToCardMs / derivation);
            result.returnToCardMs.push_back(start.returnToCardMs);
            result.derivationMs.push_back(derivation);
        }
        CryptoService::lock();
        using RatioBenchmark::median;
        std::printf("bench: start_to_list start_cpu_ms=%.1f start_wall_ms=%.1f baseline_cpu_ms=%.1f "
                    "baseline_wall_ms=%.1f wall_ratio=%.3f\n",
                    median(result.startCpuMs), median(result.startWallMs), median(result.baseCpuMs),
                    median(result.baseWallMs), median(result.startWallMs) / median(result.baseWallMs));
        std::printf("bench: return_to_first_card return_to_card_ms=%.1f pbkdf2_600k_ms=%.1f (medians of %zu pairs)\n",
                    median(result.returnToCardMs), median(result.derivationMs), result.returnToCardMs.size());
        return result;
    }();
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("drennvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("drennvale"));
    DebugLog::silence();
    setUpVault();
    CryptoService::lock();
    RatioBenchmark::addSampledFigure("start_to_list_10k_time", 1.3, [] { return measure().cpuRatios; });
    // Return in the unlock screen → first card painted, in wall-clock time, against one
    // derivation of the master password alone, measured beside each start.
    RatioBenchmark::addSampledFigure("return_to_first_card_10k_per_pbkdf2_600k", 1.5,
                                     [] { return measure().returnToCardRatios; });
    // The wall clock depends on the machine and its load: a reading, with 500 ms as the aim.
    RatioBenchmark::addReading("start_to_list_10k_wall_ms",
                               [] { return RatioBenchmark::median(measure().startWallMs); });
    return RatioBenchmark::runAll(argc, argv);
}
