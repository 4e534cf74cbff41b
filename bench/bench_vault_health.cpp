#include "BenchStores.h"
#include "BenchTask.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/PasswordStrengthEstimator.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/sql/SqlCipherFormat.h"
#include "features/health/VaultHealthAnalysis.h"
#include "features/health/VaultHealthSheet.h"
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
#include "ui/OverlayHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

// The health report over 10,000 items of about 1 KiB, most of them with findings (weak, reused,
// all old): the sheet's opening up to its first painted frame against the analysis it shows;
// the press of the vault list's button up to the painted sheet against reading every payload
// and the analysis; and the memory the open report holds, and keeps once it is closed.
namespace {

constexpr int kItems = 10000;
constexpr qint64 kNowMs = 1700000000000LL;
constexpr qint64 kTwoYearsMs = 2 * 31'536'000'000LL;
const QString kPassword = QStringLiteral("bench master password");
BenchSecureStore store;
BenchPreferences cryptoPreferences;
QTemporaryDir *folder = nullptr;
QString dbKey;
QList<VaultHealthEntry> healthEntries;

QString passwordFor(int i)
{
    // A quarter short and shared by a few items each, the rest long and unique.
    if (i % 4 == 0)
        return QStringLiteral("pw%1").arg(i % 997);
    return QStringLiteral("Vx3#pL8!mN2@qR5w-%1").arg(i * 7919);
}

struct Shell {
    FakeVaultAccess vault;
    FakeShellSettings settings;
    InMemoryPreferences preferences;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock{kNowMs};
    std::unique_ptr<AppProviders> providers;
    QWidget window;
    OverlayHost *overlay = nullptr;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    Shell()
    {
        // Styled as the application styles itself, so that what is painted is what users see.
        AppTheme::apply(false);
        localization.attach(&window);
        window.resize(900, 800);
        overlay = new OverlayHost(&window);
        window.show();
        AppProviders::Dependencies dependencies{
            preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }};
        // No lookup is ever made: the scan is not started here.
        dependencies.breachRangeUrl = QUrl(QStringLiteral("http://127.0.0.1:9/range/"));
        providers = std::make_unique<AppProviders>(std::move(dependencies));
    }
};
Shell *shell = nullptr;

QString payloadFor(int i, const VaultItem &item)
{
    nlohmann::ordered_json payload;
    payload["category"] = i % 3 == 0 ? "Work" : "General";
    payload["credentialType"] = "website";
    payload["username"] = "user" + std::to_string(i) + "@example.org";
    payload["password"] = passwordFor(i).toStdString();
    payload["url"] = "https://site" + std::to_string(i) + ".example.org";
    payload["notes"] = std::string(800, 'n');
    payload["title"] = item.title.toStdString();
    payload["category_type"] = "credential";
    payload["color"] = item.color;
    payload["created_at"] = item.createdAt;
    payload["updated_at"] = item.updatedAt;
    payload["deleted"] = false;
    return QString::fromStdString(payload.dump());
}

void prepare()
{
    folder = new QTemporaryDir;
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
        item.createdAt = item.updatedAt = kNowMs - kTwoYearsMs + i;
        item.encryptedPayload = CipherText::sealText(payloadFor(i, item), *key);
        healthEntries << VaultHealthEntry{item, QStringLiteral("user%1@example.org").arg(i), passwordFor(i)};
        items << item;
    }
    SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
    BenchTask::run(service.insertVaultItems(items));
    dbKey = CipherText::openText(store.entries.value("db_key_wrapped"), *key);
    shell = new Shell;
}

PasswordStrength rate(const QString &password)
{
    return PasswordStrengthEstimator::evaluate(password);
}

// Closes every sheet and lets the closed widgets go.
void closeSheets()
{
    shell->overlay->dismissAllModals();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

VaultHealthSheet *shownSheet()
{
    return shell->window.findChild<VaultHealthSheet *>();
}

void openSheet(benchmark::State &state)
{
    for (auto _ : state) {
        VaultHealthSheet::show(&shell->window, healthEntries, rate, kNowMs, QUrl(), {});
        shell->window.repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Looked for outside the timing: the search of the window's widgets is no part of opening.
        if (!shownSheet())
            state.SkipWithError("no sheet");
        closeSheets();
        state.ResumeTiming();
    }
}

void analysisAlone(benchmark::State &state)
{
    for (auto _ : state) {
        const auto analysis = VaultHealthAnalysis::analyze(healthEntries, kNowMs, rate);
        benchmark::DoNotOptimize(analysis.weakCount());
    }
}

std::unique_ptr<SqlCipherDatabaseService> listService;
VaultScreen *listScreen = nullptr;

VaultScreen &vaultScreen()
{
    if (!listScreen) {
        listService = std::make_unique<SqlCipherDatabaseService>(folder->path(), SystemClock::instance());
        listScreen =
            new VaultScreen(*shell->providers, std::make_unique<StoreVaultItemSource>(*listService), &shell->window);
        listScreen->resize(shell->window.size());
        listScreen->show();
        while (listScreen->model().isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return *listScreen;
}

// The health button's press up to the sheet's first painted frame.
bool pressToPaintedSheet()
{
    vaultScreen().openHealthReport();
    QElapsedTimer limit;
    limit.start();
    while (!shownSheet() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    shell->window.repaint();
    QCoreApplication::processEvents();
    return shownSheet() != nullptr;
}

void pressHealthButton(benchmark::State &state)
{
    vaultScreen();
    for (auto _ : state) {
        if (!pressToPaintedSheet())
            state.SkipWithError("no sheet");
        state.PauseTiming();
        closeSheets();
        state.ResumeTiming();
    }
}

// What the report cannot do without: every payload read from the file and decrypted, the two
// credentials taken out of it, and the analysis.
void rawReadAndAnalysis(benchmark::State &state)
{
    const auto key = CryptoService::loadedKey();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(folder->filePath(QStringLiteral("drennvale.db")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr);
        SqlCipherKeying::key(db, dbKey, SqlCipherFormat::kCurrent);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, encrypted_payload FROM VaultItems", -1, &statement, nullptr);
        QList<VaultHealthEntry> entries;
        entries.reserve(kItems);
        int i = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const QByteArray text(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                                  sqlite3_column_bytes(statement, 1));
            const SecureBytes plain = Aes256Gcm::open(*key, QByteArray::fromBase64(text));
            const auto object = nlohmann::ordered_json::parse(plain.constData(), plain.constData() + plain.size());
            entries << VaultHealthEntry{healthEntries[i++ % kItems].item,
                                        QString::fromStdString(object.value("username", std::string())),
                                        QString::fromStdString(object.value("password", std::string()))};
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        const auto analysis = VaultHealthAnalysis::analyze(entries, kNowMs, rate);
        benchmark::DoNotOptimize(analysis.weakCount());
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

struct ReportMemory {
    double open = 0;   // while the report is shown
    double closed = 0; // once it is closed again
};

// The resident memory the report adds to the list, open and after closing, both from the press.
ReportMemory reportMemory()
{
    vaultScreen();
    // A first report, untimed, so that what is made once per process (fonts, icons, the
    // estimator's tables) is not counted as the report's.
    pressToPaintedSheet();
    closeSheets();
    malloc_trim(0);
    const double before = residentMb();
    ReportMemory memory;
    pressToPaintedSheet();
    memory.open = residentMb() - before;
    closeSheets();
    memory.closed = residentMb() - before;
    return memory;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DebugLog::silence();
    prepare();
    const ReportMemory memory = reportMemory();
    // Fixed allocator thresholds from here on: glibc otherwise adapts its mmap threshold to the
    // largest block freed so far, and whichever side's buffers land above it pays fresh page
    // faults on every round while the other reuses its heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    RatioBenchmark::addFigure("vault_health_report_memory_mb", 60, [memory] { return memory.open; });
    RatioBenchmark::addFigure("vault_health_report_memory_after_close_mb", 15, [memory] { return memory.closed; });
    // A sheet's opening takes tens of milliseconds: one opening against one analysis per pair,
    // in many pairs, so that the two sides of a pair meet the same moment of a busy machine
    // (pairs of several openings each swung from 1.0 to 2.9 within one run).
    RatioBenchmark::addPair("vault_health_sheet_open_10k", 1.5, openSheet, analysisAlone,
                            RatioBenchmark::WallClock::printed, {1, 101});
    RatioBenchmark::addPair("vault_health_press_to_sheet_10k", 1.5, pressHealthButton, rawReadAndAnalysis);
    // More rounds than the default: a busy machine's page faults and preemptions fall on single
    // rounds.
    const int status = RatioBenchmark::runAll(argc, argv, 31);
    delete listScreen;
    listService.reset();
    delete shell;
    delete folder;
    return status;
}
