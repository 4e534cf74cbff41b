#include "BenchStores.h"
#include "BenchTask.h"
#include "BenchVault.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/PasswordStrengthEstimator.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/sql/SqlCipherFormat.h"
#include "features/health/VaultHealthAnalysis.h"
#include "features/vault/StoreVaultItemSource.h"
#include "features/vault/VaultScreen.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/LocalizationScope.h"
#include "platform/SystemClock.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

// The vault list over the real item store with 10,000 items of about 1 KiB: its load up to the
// first painted frame, one search keystroke up to the view's new painted frame, and the health analysis, each against
// the raw work it cannot avoid; and unlock + open + first frame against one key derivation + the raw list.
namespace {

constexpr int kItems = 10000;
constexpr qint64 kNowMs = 1700000000000LL;
const QString kPassword = QStringLiteral("bench master password");
BenchSecureStore store;
BenchPreferences cryptoPreferences;
QTemporaryDir *folder = nullptr;
QTemporaryDir *emptyFolder = nullptr;
QString dbKey;
QStringList lowerTitles;
QList<VaultHealthEntry> healthEntries;

struct Shell {
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    std::unique_ptr<AppProviders> providers;
    // The window the screens are shown in, with the English texts attached as in the app.
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    Shell()
    {
        // Styled as the application styles itself, so that what is painted is what users see.
        AppTheme::apply(false);
        localization.attach(&window);
        window.resize(900, 700);
        window.show();
        providers = std::make_unique<AppProviders>(AppProviders::Dependencies{
            preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }});
    }
};
Shell *shell = nullptr;

void prepare()
{
    folder = new QTemporaryDir;
    emptyFolder = new QTemporaryDir;
    CryptoService::install(store, cryptoPreferences);
    BenchTask::run(CryptoService::setupMasterPassword(kPassword));
    BenchTask::run(CryptoService::completeSetup());
    const auto key = CryptoService::loadedKey();
    QList<VaultItem> items;
    for (int i = 0; i < kItems; ++i) {
        VaultItem item;
        item.id = QStringLiteral("item-%1").arg(i);
        item.title = QStringLiteral("Item %1").arg(i);
        item.color = 4283215696LL;
        item.createdAt = item.updatedAt = kNowMs + i;
        item.encryptedPayload = CipherText::sealText(benchLoginPayload(i, kNowMs), *key);
        lowerTitles << item.title.toLower();
        healthEntries << VaultHealthEntry{item, QStringLiteral("user%1@example.org").arg(i),
                                          QStringLiteral("Zq8#x%1").arg(i * 7919)};
        items << item;
    }
    SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
    BenchTask::run(service.insertVaultItems(items));
    dbKey = CipherText::openText(store.entries.value("db_key_wrapped"), *key);
    shell = new Shell;
}

// Builds the vault tab over the store in folder, waits for its load and paints its first frame.
std::unique_ptr<VaultScreen> openList(SqlCipherDatabaseService &service, int expectedRows)
{
    auto screen = std::make_unique<VaultScreen>(*shell->providers, std::make_unique<StoreVaultItemSource>(service),
                                                &shell->window);
    screen->resize(900, 700);
    screen->show();
    while (screen->model().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    screen->repaint();
    QCoreApplication::processEvents();
    if (screen->model().visibleRows().size() != expectedRows)
        return nullptr;
    return screen;
}

void loadList(benchmark::State &state)
{
    for (auto _ : state) {
        SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
        auto screen = openList(service, kItems);
        if (!screen)
            state.SkipWithError("wrong row count");
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void rawList()
{
    rawListRead(folder->filePath(QStringLiteral("drennvale.db")), dbKey, *CryptoService::loadedKey());
}

void rawListBody(benchmark::State &state)
{
    for (auto _ : state)
        rawList();
}

void unlockOpenAndList(benchmark::State &state)
{
    for (auto _ : state) {
        CryptoService::lock();
        if (!BenchTask::run(CryptoService::unlockWithPassword(kPassword)))
            state.SkipWithError("unlock failed");
        SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
        auto screen = openList(service, kItems);
        if (!screen)
            state.SkipWithError("wrong row count");
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void pbkdf2AndRawList(benchmark::State &state)
{
    const QByteArray password = kPassword.toUtf8();
    const QByteArray salt(32, 's');
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), 600000,
                          EVP_sha256(), 32, out);
        benchmark::DoNotOptimize(out);
        rawList();
    }
}

std::unique_ptr<SqlCipherDatabaseService> searchService;
std::unique_ptr<VaultScreen> searchScreen;

void searchKeystroke(benchmark::State &state)
{
    if (!searchScreen) {
        searchService = std::make_unique<SqlCipherDatabaseService>(folder->path(), SystemClock::instance());
        searchScreen = openList(*searchService, kItems);
        if (!searchScreen) {
            state.SkipWithError("wrong row count");
            return;
        }
        searchScreen->model().openSearch();
    }
    int round = 0;
    for (auto _ : state) {
        // Alternating queries, so that every keystroke changes the rows shown. Timed: the filter,
        // the order, the view's reset and its new layout, and the painted frame that shows them.
        searchScreen->model().setSearchQuery((++round % 2) ? QStringLiteral("item 12") : QStringLiteral("item 1"));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(searchScreen->model().visibleRows().size());
        searchScreen->listView()->viewport()->repaint();
    }
}

void rawSearch(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        const QString query = (++round % 2) ? QStringLiteral("item 12") : QStringLiteral("item 1");
        int hits = 0;
        for (const QString &title : lowerTitles)
            hits += title.contains(query) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}

void healthAnalysis(benchmark::State &state)
{
    for (auto _ : state) {
        const auto analysis = VaultHealthAnalysis::analyze(
            healthEntries, kNowMs, [](const QString &p) { return PasswordStrengthEstimator::evaluate(p); });
        benchmark::DoNotOptimize(analysis.weakCount());
    }
}

void rawStrength(benchmark::State &state)
{
    for (auto _ : state) {
        int weak = 0;
        for (const VaultHealthEntry &entry : healthEntries)
            weak += PasswordStrengthEstimator::evaluate(entry.password) == PasswordStrength::weak ? 1 : 0;
        benchmark::DoNotOptimize(weak);
    }
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double processCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
}

// The list's own work per item, in processor time of all threads: from the store's database
// opened (its key derivation, schema checks and upkeep done) to the first painted frame with
// cards: every row read and decrypted, the screen built and painted; the median of a few loads.
double listOwnWorkMicrosecondsPerItem()
{
    std::vector<double> samples;
    for (int round = 0; round < 9; ++round) {
        SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
        (void)BenchTask::run(service.database());
        const double before = processCpuMs();
        auto screen = openList(service, kItems);
        if (!screen)
            return 0;
        samples.push_back(processCpuMs() - before);
    }
    return RatioBenchmark::median(samples) * 1e3 / kItems;
}

// What SQLCipher's own stepping of the rows costs per item, beside the list's: every row stepped
// and nothing done with it, on a connection opened and keyed (its key derived) before the clock
// starts; the median of a few scans.
double sqlCipherStepMicrosecondsPerItem()
{
    std::vector<double> samples;
    const QByteArray path = folder->filePath(QStringLiteral("drennvale.db")).toUtf8();
    for (int round = 0; round < 9; ++round) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        SqlCipherKeying::key(db, dbKey, SqlCipherFormat::kCurrent);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        const double before = processCpuMs();
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, encrypted_payload FROM VaultItems", -1, &statement, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(statement, 1);
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(statement);
        samples.push_back(processCpuMs() - before);
        sqlite3_close(db);
    }
    return RatioBenchmark::median(samples) * 1e3 / kItems;
}

// The list's load up to its first painted frame in wall-clock milliseconds: the readers work
// beside SQLCipher's reading, which processor time does not show.
double listLoadWallMs()
{
    std::vector<double> samples;
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer timer;
        timer.start();
        SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
        auto screen = openList(service, kItems);
        if (!screen)
            return 0;
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return RatioBenchmark::median(samples);
}

// The memory the loaded list of 10,000 holds beyond the empty list, both on screen.
double listMemoryAboveEmptyMb()
{
    SqlCipherDatabaseService emptyService(emptyFolder->path(), SystemClock::instance());
    auto empty = openList(emptyService, 0);
    // Freed heap goes back first, so that the growth shows as pages and not as reuse.
    malloc_trim(0);
    const double before = residentMb();
    SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
    auto full = openList(service, kItems);
    const double after = residentMb();
    return after - before;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DebugLog::silence();
    prepare();
    // Measured before any timed run has left freed heap behind.
    const double listMemoryMb = listMemoryAboveEmptyMb();
    RatioBenchmark::addFigure("vault_list_memory_above_empty_mb", 80, [listMemoryMb] { return listMemoryMb; });
    // One run per side and pair, in more pairs than the default: a single disturbed load moved a
    // median of 15 pairs from 1.3 to 2.0 between runs.
    constexpr RatioBenchmark::Pairing kShortPairs{1, 31};
    RatioBenchmark::addPair("vault_list_load_10k", 1.4, loadList, rawListBody, RatioBenchmark::WallClock::printed,
                            kShortPairs);
    // Ten keystrokes per side (an even number: both queries alike), in many short pairs.
    RatioBenchmark::addPair("vault_list_search_keystroke_10k", 4, searchKeystroke, rawSearch,
                            RatioBenchmark::WallClock::printed, {10, 61});
    RatioBenchmark::addPair("vault_health_analysis_10k", 1.3, healthAnalysis, rawStrength,
                            RatioBenchmark::WallClock::printed, {1, 61});
    RatioBenchmark::addPair("vault_unlock_open_list_10k", 1.3, unlockOpenAndList, pbkdf2AndRawList,
                            RatioBenchmark::WallClock::printed, kShortPairs);
    // Microseconds depend on the machine: a reading beside the ratio, not a figure.
    RatioBenchmark::addReading("vault_list_own_work_cpu_us_per_item", listOwnWorkMicrosecondsPerItem);
    RatioBenchmark::addReading("vault_list_sqlcipher_step_cpu_us_per_item", sqlCipherStepMicrosecondsPerItem);
    RatioBenchmark::addReading("vault_list_load_wall_ms", listLoadWallMs);
    const int status = RatioBenchmark::runAll(argc, argv);
    searchScreen.reset();
    searchService.reset();
    delete shell;
    delete emptyFolder;
    delete folder;
    return status;
}
