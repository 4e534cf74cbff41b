#include "BenchStores.h"
#include "BenchTask.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "features/editor/AddItemScreen.h"
#include "l10n/LocalizationScope.h"
#include "models/ItemPayload.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"

#include <QApplication>
#include <QFile>
#include <malloc.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>

// The item editor opening an existing login with 50 custom fields and a 10-entry password
// history, up to its first painted frame, against opening an empty editor.
namespace {

constexpr qint64 kNowMs = 1700000000000LL;
BenchSecureStore store;
BenchPreferences cryptoPreferences;
VaultItem bigItem;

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
    CryptoService::install(store, cryptoPreferences);
    BenchTask::run(CryptoService::setupMasterPassword(QStringLiteral("bench")));
    BenchTask::run(CryptoService::completeSetup());
    ItemPayload payload;
    payload.setField(QStringLiteral("username"), QStringLiteral("ann@example.org"));
    payload.setField(QStringLiteral("password"), QStringLiteral("Zq8#x-current"));
    payload.setField(QStringLiteral("url"), QStringLiteral("https://shop.example.org"));
    payload.setField(QStringLiteral("notes"), QStringLiteral("Support PIN on the back of the card."));
    for (int i = 0; i < 50; ++i)
        payload.customFields << ItemCustomField{QStringLiteral("Field %1").arg(i), QStringLiteral("value %1").arg(i),
                                                i % 5 == 0};
    for (int i = 0; i < 10; ++i)
        payload.passwordHistory << nlohmann::ordered_json{{"password", "old-" + std::to_string(i)},
                                                          {"changedAt", kNowMs - i * 86400000LL}};
    ItemPayloadMetadata metadata;
    metadata.title = QStringLiteral("Shop");
    metadata.color = ItemPayloadFormat::kDefaultColor;
    metadata.createdAt = metadata.updatedAt = kNowMs;
    const std::string text = ItemPayloadFormat::dump(ItemPayloadFormat::write(payload, {}, metadata));
    bigItem.id = QStringLiteral("item-shop");
    bigItem.title = metadata.title;
    bigItem.color = metadata.color;
    bigItem.createdAt = bigItem.updatedAt = kNowMs;
    bigItem.encryptedPayload = CipherText::sealText(QString::fromStdString(text), *CryptoService::loadedKey());
    shell = new Shell;
}

// Builds the editor, waits for its payload and form, and paints its first frame.
std::unique_ptr<AddItemScreen> openEditor(const AddItemArgs &args)
{
    auto editor = std::make_unique<AddItemScreen>(*shell->providers, args, &shell->window);
    editor->resize(900, 700);
    editor->show();
    editor->start();
    QCoreApplication::processEvents();
    while (editor->model()->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The form is rebuilt on the next turn of the event loop once the payload is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    editor->repaint();
    return editor;
}

void openFullEditor(benchmark::State &state)
{
    AddItemArgs args;
    args.item = bigItem;
    for (auto _ : state) {
        auto editor = openEditor(args);
        if (editor->showsBanner())
            state.SkipWithError("the item did not load");
        state.PauseTiming();
        editor.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void openEmptyEditor(benchmark::State &state)
{
    for (auto _ : state) {
        auto editor = openEditor(AddItemArgs{});
        benchmark::DoNotOptimize(editor.get());
        state.PauseTiming();
        editor.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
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

// The memory the open editor of the large item holds beyond an open empty editor.
double editorMemoryAboveEmptyMb()
{
    auto empty = openEditor(AddItemArgs{});
    // Freed heap goes back first, so that the growth shows as pages and not as reuse.
    malloc_trim(0);
    const double before = residentMb();
    AddItemArgs args;
    args.item = bigItem;
    auto full = openEditor(args);
    return residentMb() - before;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DebugLog::silence();
    prepare();
    // Measured before any timed run has left freed heap behind.
    const double editorMemoryMb = editorMemoryAboveEmptyMb();
    // No limit is set for this figure yet: the generous one only keeps it from failing.
    RatioBenchmark::addPair("editor_open_50_fields_10_history", 50, openFullEditor, openEmptyEditor);
    RatioBenchmark::addFigure("editor_memory_above_empty_mb", 200, [editorMemoryMb] { return editorMemoryMb; });
    const int status = RatioBenchmark::runAll(argc, argv);
    delete shell;
    return status;
}
