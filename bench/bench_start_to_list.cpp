#include "BenchTask.h"
#include "BenchVault.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/crypto/Digest.h"
#include "core/sql/SqlCipherFormat.h"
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
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <thread>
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
// The keychain's entries the floor unwraps, as the program finds them.
QString wrappedMasterText, wrappedDbKeyText;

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
    wrappedMasterText = *BenchTask::run(keychain.read(QStringLiteral("wrapped_dek_master")));
    wrappedDbKeyText = *BenchTask::run(keychain.read(QStringLiteral("db_key_wrapped")));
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

// One derivation of the master password alone, in a program started as the measured one is, at
// the moment that one presses Return: the same start-up before it, so the same speed state of the
// processor. A derivation timed in this process, right after the busy work of a start, ran in
// 150 ms where the started program's own took 210-230 ms of its thread's processor time.
double derivationInStartedProgramMs()
{
    QProcess process;
    process.start(QStringLiteral(DRENNVALE_BENCH_BIN "/bench_startup_list"),
                  {kPassword, QString::fromLatin1(masterSalt.salt.toBase64()), QString::number(masterSalt.iterations)});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("bench_start_to_list: the deriving program did not end cleanly: %s",
               process.readAllStandardError().constData());
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype at = out.indexOf("derive_ns=");
    if (at < 0)
        qFatal("bench_start_to_list: the deriving program did not report its derivation");
    return out.mid(at + 10).split('\n').first().trimmed().toDouble() / 1e6;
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

// The floor of Return → first card: what no unlock of this vault can avoid, with no widgets and
// no event loop. One derivation, the data key unwrapped under it and the database key under
// that, then the store's rows read on two threads (each its own connection to the file, half
// of the rows by rowid), every payload decoded from base64 and opened, with one cipher context
// and one buffer per thread. Wall clock, milliseconds.
void readRowsOfRange(const QByteArray &path, const QString &key, const SecureBytes &dataKey, sqlite3_int64 from,
                     sqlite3_int64 to)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    SqlCipherKeying::key(db, key, SqlCipherFormat::kCurrent);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, encrypted_payload FROM VaultItems WHERE rowid BETWEEN ? AND ?", -1, &statement,
                       nullptr);
    sqlite3_bind_int64(statement, 1, from);
    sqlite3_bind_int64(statement, 2, to);
    // One opener for the thread's rows: one cipher context and one buffer, as the listing keeps.
    CipherText::BatchOpener opener(dataKey);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArrayView plain = opener.open(QByteArrayView(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)), sqlite3_column_bytes(statement, 1)));
        benchmark::DoNotOptimize(plain.data());
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows);
}

sqlite3_int64 largestRowid(const QByteArray &path, const QString &key)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    SqlCipherKeying::key(db, key, SqlCipherFormat::kCurrent);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT max(rowid) FROM VaultItems", -1, &statement, nullptr);
    const sqlite3_int64 largest = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return largest;
}

struct Floor {
    double wallMs = 0;
    // Of it, the derivation and the two unwraps.
    double keysMs = 0;
};

Floor floorWallMs()
{
    static const QByteArray path =
        QDir(SqlCipherDatabaseService::defaultFolder()).filePath(QStringLiteral("drennvale.db")).toUtf8();
    static const sqlite3_int64 largest = largestRowid(path, dbKey);
    const double wall = nowMs(CLOCK_MONOTONIC);
    const SecureBytes kek = Digest::pbkdf2Sha256(kPassword.toUtf8(), masterSalt.salt, masterSalt.iterations);
    const SecureBytes dataKey = CipherText::openBytes(wrappedMasterText, kek);
    const QString key = CipherText::openText(wrappedDbKeyText, dataKey);
    const double keys = nowMs(CLOCK_MONOTONIC) - wall;
    const sqlite3_int64 half = largest / 2;
    std::thread second([&] { readRowsOfRange(path, key, dataKey, half + 1, largest); });
    readRowsOfRange(path, key, dataKey, 1, half);
    second.join();
    return {nowMs(CLOCK_MONOTONIC) - wall, keys};
}

// The floor against one derivation alone, in alternated pairs; the first pair is dropped.
const std::vector<double> &floorRatios()
{
    static const std::vector<double> ratios = [] {
        std::vector<double> result, floors, keys, derivations;
        for (int round = 0; round < 16; ++round) {
            Floor floor;
            double derivation = 0;
            if (round % 2 == 0) {
                floor = floorWallMs();
                derivation = derivationWallMs();
            } else {
                derivation = derivationWallMs();
                floor = floorWallMs();
            }
            if (round == 0)
                continue;
            result.push_back(floor.wallMs / derivation);
            floors.push_back(floor.wallMs);
            keys.push_back(floor.keysMs);
            derivations.push_back(derivation);
        }
        std::printf("bench: return_to_first_card_floor floor_ms=%.1f keys_ms=%.1f pbkdf2_600k_ms=%.1f "
                    "(medians of %zu pairs)\n",
                    RatioBenchmark::median(floors), RatioBenchmark::median(keys), RatioBenchmark::median(derivations),
                    floors.size());
        return result;
    }();
    return ratios;
}

struct Samples {
    std::vector<double> cpuRatios;
    // Return → first card against one derivation measured beside it.
    std::vector<double> returnToCardRatios;
    std::vector<double> returnToCardMs, derivationMs, derivationHereMs;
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
            double derivation = 0, derivationHere = 0;
            if (round % 2 == 0) {
                start = startToList();
                base = baseline();
                derivation = derivationInStartedProgramMs();
                derivationHere = derivationWallMs();
            } else {
                derivationHere = derivationWallMs();
                derivation = derivationInStartedProgramMs();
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
            result.derivationHereMs.push_back(derivationHere);
        }
        CryptoService::lock();
        using RatioBenchmark::median;
        std::printf("bench: start_to_list start_cpu_ms=%.1f start_wall_ms=%.1f baseline_cpu_ms=%.1f "
                    "baseline_wall_ms=%.1f wall_ratio=%.3f\n",
                    median(result.startCpuMs), median(result.startWallMs), median(result.baseCpuMs),
                    median(result.baseWallMs), median(result.startWallMs) / median(result.baseWallMs));
        std::printf("bench: return_to_first_card return_to_card_ms=%.1f pbkdf2_600k_ms=%.1f "
                    "(in a started program; in this process %.1f) (medians of %zu pairs)\n",
                    median(result.returnToCardMs), median(result.derivationMs), median(result.derivationHereMs),
                    result.returnToCardMs.size());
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
    // derivation of the master password alone in a program started alike, beside each start.
    RatioBenchmark::addSampledFigure("return_to_first_card_10k_per_pbkdf2_600k", 1.5,
                                     [] { return measure().returnToCardRatios; });
    // What no program can go below on this machine: the floor of the figure above.
    RatioBenchmark::addReading("return_to_first_card_floor_per_pbkdf2_600k",
                               [] { return RatioBenchmark::median(floorRatios()); });
    // The wall clock depends on the machine and its load: a reading, with 500 ms as the aim.
    RatioBenchmark::addReading("start_to_list_10k_wall_ms",
                               [] { return RatioBenchmark::median(measure().startWallMs); });
    return RatioBenchmark::runAll(argc, argv);
}
