#include "RatioBenchmark.h"

#include "platform/KeychainSecureStore.h"
#include "platform/SettingsPreferencesStore.h"
#include "services/vault/CryptoService.h"

#include <QCoroTask>
#include <QEventLoop>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

// Start-up to the first frame of the unlock screen (host window, App loaded, keychain read)
// against a bare Qt Widgets window started the same way, in processor time and in peak memory.
// The figure is the processor time each process used up to its first frame: on a busy machine
// the wall clock also counts the time other programs had the cores, which comes and goes
// between two starts; the wall clock times are printed beside it.
namespace {

struct Run {
    double ms = 0;
    double cpuMs = 0;
    double peakKb = 0;
};

Run start(const QString &program, const QStringList &arguments = {})
{
    QProcess process;
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    process.start(QStringLiteral(DRENNVALE_BENCH_BIN "/") + program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("bench_startup: %s did not reach its first frame: %s", qPrintable(program),
               process.readAllStandardError().constData());
    const QByteArray out = process.readAllStandardOutput();
    const auto field = [&out](const char *name) {
        const qsizetype at = out.indexOf(name);
        return at < 0 ? QByteArray() : out.mid(at + qsizetype(std::strlen(name))).split('\n').first().trimmed();
    };
    const QByteArray frame = field("frame_ns=");
    if (frame.isEmpty())
        qFatal("bench_startup: %s did not report its first frame", qPrintable(program));
    // From the moment the program was asked for to its first frame, on the same clock.
    Run run;
    run.ms = double(frame.toLongLong() - (qint64(started.tv_sec) * 1'000'000'000LL + started.tv_nsec)) / 1e6;
    run.cpuMs = field("cpu_ns=").toDouble() / 1e6;
    run.peakKb = field("peak_kb=").toDouble();
    return run;
}

struct Samples {
    std::vector<double> timeRatios;
    std::vector<double> memoryRatios;
};

const Samples &measure()
{
    static const Samples samples = [] {
        Samples result;
        std::vector<double> appMs, bareMs, appCpuMs, bareCpuMs, appKb, bareKb;
        // Pairs of one start each, in alternating order, so that the machine's mood touches both
        // alike; the first pair warms the file cache and is dropped. One start's processor time
        // swings by a third from one start to the next on a virtual machine (other threads of the
        // process meet busy cores, page faults cost what the host makes them cost): 31 pairs keep
        // the median's own swing between runs well under the distance to the limit.
        for (int round = 0; round < 32; ++round) {
            Run app, bare;
            if (round % 2 == 0) {
                app = start(QStringLiteral("bench_startup_app"));
                bare = start(QStringLiteral("bench_startup_bare"));
            } else {
                bare = start(QStringLiteral("bench_startup_bare"));
                app = start(QStringLiteral("bench_startup_app"));
            }
            if (round == 0)
                continue;
            appMs.push_back(app.ms);
            bareMs.push_back(bare.ms);
            appCpuMs.push_back(app.cpuMs);
            bareCpuMs.push_back(bare.cpuMs);
            appKb.push_back(app.peakKb);
            bareKb.push_back(bare.peakKb);
            result.timeRatios.push_back(app.cpuMs / bare.cpuMs);
            result.memoryRatios.push_back(app.peakKb / bare.peakKb);
        }
        using RatioBenchmark::median;
        std::printf("bench: startup app_cpu_ms=%.1f bare_cpu_ms=%.1f app_wall_ms=%.1f bare_wall_ms=%.1f "
                    "app_peak_mb=%.1f bare_peak_mb=%.1f\n",
                    median(appCpuMs), median(bareCpuMs), median(appMs), median(bareMs), median(appKb) / 1024,
                    median(bareKb) / 1024);
        return result;
    }();
    return samples;
}

void registerBenchmarks()
{
    RatioBenchmark::addSampledFigure("startup_to_unlock_time", 2.5, [] { return measure().timeRatios; });
    RatioBenchmark::addSampledFigure("startup_to_unlock_peak_memory", 2.5, [] { return measure().memoryRatios; });
}

} // namespace

// The unlock screen needs a vault: one is set up once, in the benchmark's private keyring and
// home, exactly as a first start would leave it.
void setUpVault()
{
    static KeychainSecureStore keychain;
    static SettingsPreferencesStore preferences;
    CryptoService::install(keychain, preferences, nullptr);
    QEventLoop loop;
    bool ok = false;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            if (co_await CryptoService::isFirstLaunch()) {
                (void)co_await CryptoService::setupMasterPassword(QStringLiteral("bench start-up password"));
                co_await CryptoService::completeSetup();
            }
            CryptoService::lock();
            ok = true;
        } catch (...) {
        }
        loop.quit();
    };
    auto running = task();
    if (!ok)
        loop.exec();
    if (!ok)
        qFatal("bench_startup: the vault could not be set up in the keychain");
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("drennvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("drennvale"));
    setUpVault();
    registerBenchmarks();
    return RatioBenchmark::runAll(argc, argv);
}
