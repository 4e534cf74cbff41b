/*
 * Measures the local bridge against fixed limits. The first is GET /status throughput relative to
 * a bare fixed-reply server, taken from wrk runs. The second is the peak resident memory above
 * idle while a child copy of this program floods POST /vault with oversized bodies. The third is
 * the heap left behind per GET /vault request. main picks the mode from its arguments:
 * "--flood-client" makes the process the flooding child, "--heap-only" prints only the heap
 * figures, and otherwise the figures are registered with RatioBenchmark and run. Each figure
 * builds its services on the stack and drives them with nested event loops on the main thread.
 */
#include "BenchStores.h"
#include "BenchTask.h"
#include "RatioBenchmark.h"

#include "core/RefreshCounter.h"
#include "platform/KeychainSecureStore.h"
#include "services/bridge/VaultBridgeAccess.h"
#include "services/sync/SyncService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include "platform/Clock.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"
#include "platform/SystemClock.h"
#include "services/bridge/LocalBridgeService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <malloc.h>
#include <nlohmann/json.hpp>

// The bridge under load, in one process with its baseline: wrk against GET /status of the real
// bridge and of a bare QTcpServer that answers a fixed reply, then a flood of oversized bodies.
namespace {

// An unlocked vault with nothing in it: the flood must meet the body limit, not the lock.
class EmptyVault final : public BridgeVaultAccess {
public:
    bool isUnlocked() const override { return true; }
    // Every vault call returns at once with an empty or default-constructed result, so only the
    // bridge's own request handling is measured.
    QCoro::Task<QString> exportEnvelope() override { co_return QString(); }
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString) override { co_return BridgeMergeResult{}; }
    QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json, QString, QString) override
    {
        co_return BridgeAssertionResult{};
    }
    void bumpVaultRefresh() override {}
};

// The objects passed to the bridge's constructor are declared before it, so they are built first
// and destroyed after the bridge.
struct Services {
    BenchSecureStore keychain;
    BenchPreferences preferences;
    EmptyVault vault;
    std::unique_ptr<LocalBridgeService> bridge;

    Services()
    {
        // The PIN is stored before the bridge is built and matches the X-Drennvale-Bridge-Pin
        // header that wrk, the probes and the flood client send.
        keychain.entries.insert(LocalBridgeService::kPinKey, QStringLiteral("ABCDEF"));
        LocalBridgeService::Options options;
        // Port 0, with the port actually used read back through port() by every client below.
        options.port = 0;
        bridge = std::make_unique<LocalBridgeService>(keychain, preferences, SystemClock::instance(), vault, options);
        QEventLoop loop;
        QObject::connect(bridge.get(), &LocalBridgeService::initialized, &loop, &QEventLoop::quit);
        // Initialization may finish inside the constructor; waiting only when it has not avoids an
        // exec that would never see the signal.
        if (!bridge->isInitialized())
            loop.exec();
    }
};

// The smallest server that answers every connection with a fixed reply and closes.
class FixedReplyServer : public QTcpServer {
public:
    FixedReplyServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    // The reply goes out only once the blank line ending the request headers has
                    // arrived. The shared buffer keeps partial reads across several readyRead
                    // calls.
                    if (buffer->contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                                      "Content-Length: 51\r\nConnection: close\r\n\r\n"
                                      "{\"success\":true,\"unlocked\":true,\"platform\":\"macos\"}\n");
                        socket->disconnectFromHost();
                    }
                });
                // Each accepted socket is freed once the reply is sent and the connection closes.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Loopback with port 0 lets QTcpServer pick a free port, read back with serverPort().
        listen(QHostAddress::LocalHost, 0);
    }
};

struct WrkResult {
    double requestsPerSecond = 0;
    double p99Ms = 0;
};

WrkResult runWrk(quint16 port, int seconds)
{
    // Runs wrk with 4 threads and 16 connections for the given seconds and blocks in a local loop
    // until it finishes or fails to start. Fields stay 0 when a line is not found in its output,
    // as when wrk cannot start.
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"),
              {QStringLiteral("-t4"), QStringLiteral("-c16"), QStringLiteral("-d%1s").arg(seconds),
               QStringLiteral("--latency"), QStringLiteral("-H"), QStringLiteral("Connection: close"),
               QStringLiteral("-H"), QStringLiteral("X-Drennvale-Bridge-Pin: ABCDEF"),
               QStringLiteral("http://127.0.0.1:%1/status").arg(port)});
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    loop.exec();
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    WrkResult result;
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    if (rps.hasMatch())
        result.requestsPerSecond = rps.captured(1).toDouble();
    const auto p99 = QRegularExpression(QStringLiteral("99%\\s+([0-9.]+)(us|ms|s)")).match(out);
    if (p99.hasMatch()) {
        const double value = p99.captured(1).toDouble();
        const QString unit = p99.captured(2);
        // Latency in milliseconds: "850.00us" gives 0.85, "1.20s" gives 1200, and "3.50ms" stays
        // 3.5.
        result.p99Ms = unit == QLatin1String("us") ? value / 1000 : unit == QLatin1String("s") ? value * 1000 : value;
    }
    return result;
}

// Time per request relative to the bare server (its throughput over the bridge's): <= 2 means
// the bridge serves at least half as many requests. Short runs of each, in pairs in alternating
// order, so that a busy machine slows both sides of a pair alike.
std::vector<double> throughputRatios()
{
    Services services;
    FixedReplyServer baseline;
    std::vector<double> ratios, bridgeRps, bareRps, bridgeP99;
    // Eight pairs of 2-second runs: even pairs measure the bridge first, odd pairs the bare server
    // first.
    for (int pair = 0; pair < 8; ++pair) {
        WrkResult bridge, bare;
        if (pair % 2 == 0) {
            bridge = runWrk(services.bridge->port(), 2);
            bare = runWrk(baseline.serverPort(), 2);
        } else {
            bare = runWrk(baseline.serverPort(), 2);
            bridge = runWrk(services.bridge->port(), 2);
        }
        bridgeRps.push_back(bridge.requestsPerSecond);
        bareRps.push_back(bare.requestsPerSecond);
        bridgeP99.push_back(bridge.p99Ms);
        // Bare rps over bridge rps, e.g. 20000 over 8000 gives 2.5. A bridge run with no
        // throughput gives 1e9, which fails any limit.
        ratios.push_back(bridge.requestsPerSecond > 0 ? bare.requestsPerSecond / bridge.requestsPerSecond : 1e9);
    }
    using RatioBenchmark::median;
    std::printf("bench-detail: bridge_status rps=%.0f p99_ms=%.2f | bare_server rps=%.0f (medians of %zu runs each)\n",
                median(bridgeRps), median(bridgeP99), median(bareRps), ratios.size());
    return ratios;
}

qint64 statusKb(const char *field)
{
    // Linux only: "VmRSS:   12345 kB" gives 12345. The result is 0 when the file can't be opened
    // or the field is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double floodPeakAboveIdleMb()
{
    Services services;
    const quint16 port = services.bridge->port();
    // Settle, then measure the idle footprint and restart the peak from here.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    // Resident set after a 200 ms settle, in kB, taken as the idle baseline.
    const qint64 idleKb = statusKb("VmRSS:");
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the VmHWM peak to the current resident size, so the peak
    // read later reflects this flood only.
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
    clearRefs.close();

    QProcess flood;
    // Runs this same executable as the flood client in another process, so this process's event
    // loop serves both the flood and the probes.
    flood.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--flood-client"), QString::number(port)});

    int probes = 0, answered = 0;
    QTimer probe;
    // Every 20 ms a new connection asks GET /status; answered counts replies beginning with
    // "HTTP/1.1 200".
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++probes;
        auto *socket = new QTcpSocket;
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, port] {
            socket->write("GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                          "\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\n\r\n");
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [socket, received] { received->append(socket->readAll()); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received, &answered] {
            if (received->startsWith("HTTP/1.1 200"))
                ++answered;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError e) {
            // A remote close is left to the disconnected handler, which counts the answer and
            // frees the socket; other errors free it here.
            if (e != QAbstractSocket::RemoteHostClosedError)
                socket->deleteLater();
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
    });
    probe.start();
    QEventLoop loop;
    QObject::connect(&flood, &QProcess::finished, &loop, &QEventLoop::quit);
    // Waits for the flood process to exit, at most 60 seconds.
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    QEventLoop drain;
    // Probes have stopped; 500 ms lets those still in flight finish before the peak is read.
    QTimer::singleShot(500, &drain, &QEventLoop::quit);
    drain.exec();
    const qint64 peakKb = statusKb("VmHWM:");
    QStringList floodLines = QString::fromUtf8(flood.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // Joins the first and last lines of the child's output, e.g. the first round's
    // "connections=100 answered_413=100" and the closing "rounds=N".
    const QString floodReport = floodLines.value(0) + QLatin1String(" .. ") + floodLines.value(floodLines.size() - 1);
    const QByteArray floodErrors = flood.readAllStandardError();
    if (!floodErrors.isEmpty())
        std::fprintf(stderr, "%s", floodErrors.left(20000).constData());
    std::printf("bench-detail: flood %s | status probes answered %d of %d | idle_mb=%.1f peak_mb=%.1f\n",
                qPrintable(floodReport), answered, probes, idleKb / 1024.0, peakKb / 1024.0);
    // Returning 1e9 fails the 64 MiB limit whatever the memory figure.
    if (answered == 0)
        return 1e9; // /status must keep answering during the flood
    // In MiB, e.g. idle 40960 kB and peak 81920 kB give 40.0.
    return (peakKb - idleKb) / 1024.0;
}

// Heap in use, as malloc counts it: libsecret and GLib allocate through it too.
double heapInUseBytes()
{
    // Free memory is returned first, and uordblks counts bytes in allocated chunks, so only memory
    // still held is compared.
    malloc_trim(0);
    return double(mallinfo2().uordblks);
}

// One request over a fresh connection, answered or not, with the event loop running meanwhile.
int statusOf(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // A timer of its own: a single-shot timer would outlive the loop and count as retained.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(10'000);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    // "HTTP/1.1 200 OK" gives 200. No reply, another prefix or the 10-second limit give 0.
    return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
}

// GET /vault of the real vault (Secret Service of the session, SQLCipher file, sync service)
// in a loop: what each request leaves behind on the heap, after a warm-up.
double vaultReadHeapGrowthPerRequest()
{
    QTemporaryDir folder;
    KeychainSecureStore keychain(QStringLiteral("com.drennvale.bench.bridge"));
    BenchPreferences preferences;
    // The crypto service is locked here and again after the measurement, so this figure starts and
    // ends with it locked.
    CryptoService::lock();
    CryptoService::install(keychain, preferences);
    BenchTask::run(CryptoService::setupMasterPassword(QStringLiteral("bench bridge vault password")));
    BenchTask::run(CryptoService::completeSetup());
    SqlCipherDatabaseService database(folder.path(), SystemClock::instance(), 60'000);
    // Twenty items with ids padded to twelve digits, e.g. "...-8333-000000000007", each payload
    // encrypted through the crypto service.
    for (int i = 0; i < 20; ++i) {
        const QString payload =
            BenchTask::run(CryptoService::encrypt(QStringLiteral(R"({"title":"Item","category_type":"credential"})")));
        BenchTask::run(database.insertVaultItem(
            VaultItem{QStringLiteral("4f1c2e0a-1111-4222-8333-%1").arg(i, 12, 10, QLatin1Char('0')),
                      QStringLiteral("Item"), QStringLiteral("credential"), payload, 0, 1000 + i, 2000 + i, false}));
    }
    SyncService sync(database);
    RefreshCounter refresh;
    VaultBridgeAccess access(sync, refresh);
    LocalBridgeService::Options options;
    options.port = 0;
    LocalBridgeService bridge(keychain, preferences, SystemClock::instance(), access, options);
    QEventLoop ready;
    QObject::connect(&bridge, &LocalBridgeService::initialized, &ready, &QEventLoop::quit);
    if (!bridge.isInitialized())
        ready.exec();
    // The request carries the PIN the bridge reports, not the fixed "ABCDEF" used by the other
    // figures.
    const QByteArray request = "GET /vault HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(bridge.port()) +
                               "\r\nX-Drennvale-Bridge-Pin: " + bridge.pin().toUtf8() + "\r\n\r\n";
    constexpr int kWarmUp = 300;
    constexpr int kMeasured = 3000;
    // The warm-up requests come before the baseline is read, so allocations made only on the first
    // requests don't count as growth.
    for (int i = 0; i < kWarmUp; ++i)
        statusOf(bridge.port(), request);
    const double before = heapInUseBytes();
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    for (int i = 0; i < kMeasured; ++i)
        answered += statusOf(bridge.port(), request) == 200 ? 1 : 0;
    const double seconds = clock.elapsed() / 1000.0;
    const double after = heapInUseBytes();
    CryptoService::lock();
    std::printf("bench-detail: vault_read requests=%d answered=%d rps=%.0f heap_before_kb=%.0f heap_after_kb=%.0f\n",
                kMeasured, answered, kMeasured / seconds, before / 1024, after / 1024);
    // Any unanswered request fails the figure, so a bridge that refuses requests cannot pass by
    // allocating nothing.
    if (answered != kMeasured)
        return 1e9;
    // Growth per request, floored at zero, e.g. 153600 bytes over 3000 requests gives 51.2 against
    // the 256 limit.
    return std::max(0.0, (after - before) / kMeasured);
}

// The keychain alone: what each read of an entry leaves behind on the heap.
double keychainReadHeapGrowthPerRead()
{
    // The same shape on the keychain alone: one entry written, 300 warm-up reads, heap compared
    // over 3000 reads, the entry removed afterwards.
    KeychainSecureStore keychain(QStringLiteral("com.drennvale.bench.keychain"));
    BenchTask::run(keychain.write(QStringLiteral("bench_entry"), QStringLiteral("value")));
    constexpr int kWarmUp = 300;
    constexpr int kMeasured = 3000;
    for (int i = 0; i < kWarmUp; ++i)
        BenchTask::run(keychain.read(QStringLiteral("bench_entry")));
    const double before = heapInUseBytes();
    for (int i = 0; i < kMeasured; ++i)
        BenchTask::run(keychain.read(QStringLiteral("bench_entry")));
    const double after = heapInUseBytes();
    BenchTask::run(keychain.remove(QStringLiteral("bench_entry")));
    std::printf("bench-detail: keychain_read reads=%d heap_before_kb=%.0f heap_after_kb=%.0f\n", kMeasured,
                before / 1024, after / 1024);
    return std::max(0.0, (after - before) / kMeasured);
}

// The child process: 100 connections that each declare and send 10 MiB + 1 bytes.
int runFloodRound(quint16 port);

int runFloodClient(quint16 port)
{
    // Rounds of 100 for about five seconds, so that the probes meet the flood.
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    // Stops after about five seconds or 50 rounds, whichever comes first. Each round blocks until
    // its 100 connections end or 50 seconds pass.
    while (clock.elapsed() < 5000 && rounds < 50) {
        runFloodRound(port);
        ++rounds;
    }
    std::printf("rounds=%d\n", rounds);
    return 0;
}

int runFloodRound(quint16 port)
{
    constexpr int kConnections = 100;
    // One byte past 10 MiB, 10485761 bytes, declared in Content-Length and actually sent.
    constexpr qint64 kBodySize = 10 * 1024 * 1024 + 1;
    const QByteArray chunk(64 * 1024, 'x');
    int finished = 0, refused413 = 0;
    QEventLoop loop;
    for (int i = 0; i < kConnections; ++i) {
        auto *socket = new QTcpSocket;
        auto sent = std::make_shared<qint64>(0);
        auto received = std::make_shared<QByteArray>();
        auto pump = [socket, sent, chunk] {
            // Writes 64 KiB chunks only while less than 256 KiB is queued and refills on each
            // bytesWritten, so no socket queues its whole 10 MiB body at once.
            while (*sent < kBodySize && socket->bytesToWrite() < 256 * 1024) {
                // The last chunk is trimmed: 10485761 is 160 × 65536 + 1, so the final write is 1
                // byte.
                const qint64 n = std::min<qint64>(chunk.size(), kBodySize - *sent);
                socket->write(chunk.constData(), n);
                *sent += n;
            }
        };
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, port, pump] {
            socket->write("POST /vault HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                          "\r\nX-Drennvale-Bridge-Pin: ABCDEF\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(kBodySize) + "\r\n\r\n");
            pump();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [socket, received] { received->append(socket->readAll()); });
        // disconnected and errorOccurred may both fire for one socket; the flag makes it count
        // once and be deleted once.
        auto done = std::make_shared<bool>(false);
        auto end = [socket, received, done, &finished, &refused413, &loop] {
            if (*done)
                return;
            *done = true;
            if (received->startsWith("HTTP/1.1 413"))
                ++refused413;
            // The round's loop ends when all 100 connections have ended.
            if (++finished == kConnections)
                loop.quit();
            socket->deleteLater();
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, end);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, end);
        socket->connectToHost(QHostAddress::LocalHost, port);
    }
    // Ceiling for a round whose connections never all end.
    QTimer::singleShot(50'000, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("connections=%d answered_413=%d\n", kConnections, refused413);
    return refused413;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Child mode is checked first, so the flood process registers and runs no figures of its own.
    if (argc >= 3 && qstrcmp(argv[1], "--flood-client") == 0)
        return runFloodClient(quint16(QByteArray(argv[2]).toUInt()));
    // "--heap-only": just the heap figures, for looking into what a request leaves behind. The
    // keychain read is not a figure of its own: what it keeps (about 1.3 KB) is kept inside
    // libsecret 0.20, so the bridge makes no keychain read per request instead.
    if (argc >= 2 && qstrcmp(argv[1], "--heap-only") == 0) {
        std::printf("bridge_vault_read_heap_bytes_per_request=%.1f\n", vaultReadHeapGrowthPerRequest());
        std::printf("keychain_read_heap_bytes_per_read=%.1f\n", keychainReadHeapGrowthPerRead());
        return 0;
    }
    // Limit 2.0 on the eight ratios from throughputRatios.
    RatioBenchmark::addSampledFigure("bridge_status_time_per_request_vs_bare_server", 2.0, throughputRatios);
    // Limit of 64 MiB of peak memory above idle during the flood.
    RatioBenchmark::addFigure("bridge_flood_peak_mb_above_idle", 64.0, floodPeakAboveIdleMb);
    // Bytes, not a ratio: a request must leave nothing behind.
    RatioBenchmark::addFigure("bridge_vault_read_heap_bytes_per_request", 256.0, vaultReadHeapGrowthPerRequest);
    return RatioBenchmark::runAll(argc, argv);
}
