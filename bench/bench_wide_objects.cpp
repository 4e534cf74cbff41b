#include "BenchStores.h"
#include "BenchTask.h"
#include "BenchVault.h"
#include "InputCost.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "features/editor/AddItemModel.h"
#include "features/vault/StoreVaultItemSource.h"
#include "l10n/AppLocalizations.h"
#include "models/TemplateRepository.h"
#include "platform/Clock.h"
#include "services/items/BackupFileFormat.h"
#include "services/items/BackupService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

// One item whose payload is a single object of half a million members (10 MB): through the
// backup import, the vault list's full listing, the copy action's read and the item editor's
// load, each held to the promise that no input costs more than its size (one second per 10 MB,
// eight times its size in memory). Objects of this width once cost the square of their member
// count.
namespace {

constexpr int kMembers = 500'000;
const QString kFilePassword = QStringLiteral("file password");

const class : public Clock {
public:
    qint64 nowMs() const override { return 1'700'000'000'000; }
    qint64 monotonicMs() const override { return 0; }
} kClock;

// {"category":"General","f000000":"v00000",...} with the metadata of a secure note at the end,
// or without it (which the import then folds in).
QByteArray widePayload(bool withMetadata = true)
{
    QByteArray text = R"({"category":"General")";
    text.reserve(kMembers * 20 + 200);
    for (int i = 0; i < kMembers; ++i)
        text += ",\"f" + QByteArray::number(i).rightJustified(6, '0') + "\":\"v" +
                QByteArray::number(i % 100000).rightJustified(5, '0') + "\"";
    if (withMetadata)
        text += R"(,"title":"Wide","category_type":"secureNote","color":1,"created_at":1,"updated_at":2,"deleted":0)";
    return text + "}";
}

// The wide item's record, without a payload.
VaultItem wideItemRecord()
{
    VaultItem item;
    item.id = QStringLiteral("0b7e6c1e-5d8c-4c36-9a57-1f1a3c4e9f00");
    item.title = QStringLiteral("Wide");
    item.categoryType = QStringLiteral("secureNote");
    item.color = 1;
    item.createdAt = 1;
    item.updatedAt = 2;
    return item;
}

// The wide item with its payload encrypted under the key of an unlocked bench vault.
VaultItem wideItem(const QByteArray &payload)
{
    VaultItem item = wideItemRecord();
    item.encryptedPayload = CipherText::sealText(QString::fromUtf8(payload), *CryptoService::loadedKey());
    return item;
}

// A backup file (version 3) holding the one item with its payload as text.
QString backupFile(const QByteArray &payload)
{
    nlohmann::ordered_json item = wideItemRecord().toMap();
    item.erase("encrypted_payload");
    item["payload"] = payload.toStdString();
    const nlohmann::ordered_json inner = {{"version", 3}, {"items", nlohmann::ordered_json::array({item})}};
    const QByteArray plain = QByteArray::fromStdString(inner.dump());
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    const QByteArray nonce = SecureRandom::bytes(Aes256Gcm::kNonceSize).toByteArray();
    const SecureBytes key = Digest::pbkdf2Sha256(kFilePassword.toUtf8(), salt, BackupFileFormat::kMinIterations);
    QByteArray tag;
    const QByteArray ciphertext = Aes256Gcm::encrypt(key, nonce, plain, &tag);
    return QString::fromLatin1(
        "{\"version\":3,\"kdf_iterations\":" + QByteArray::number(BackupFileFormat::kMinIterations) + ",\"salt\":\"" +
        salt.toBase64() + "\",\"nonce\":\"" + nonce.toBase64() + "\",\"mac\":\"" + tag.toBase64() +
        "\",\"ciphertext\":\"" + ciphertext.toBase64() + "\"}");
}

void registerCases()
{
    // Every figure is per 10 MB of the payload, and its memory a multiple of the payload's size;
    // each time is measured in pairs with one decryption of as many bytes.
    InputCost::addCase(
        "wide_payload_backup_import_10mb",
        [] {
            const QByteArray payload = widePayload();
            auto file = std::make_shared<const QString>(backupFile(payload));
            SqlCipherDatabaseService &store = unlockedBenchStore(QStringLiteral("import"));
            return InputCost::Prepared{double(payload.size()), [file, &store] {
                                           BackupService service(store);
                                           if (BenchTask::run(service.importVaultWithOutcome(*file, kFilePassword)) !=
                                               BackupImportOutcome::imported)
                                               qFatal("The import of the wide payload failed");
                                       }};
        },
        true, InputCost::Baseline::decryption);
    InputCost::addCase(
        "wide_payload_without_metadata_backup_import_10mb",
        [] {
            const QByteArray payload = widePayload(false);
            auto file = std::make_shared<const QString>(backupFile(payload));
            SqlCipherDatabaseService &store = unlockedBenchStore(QStringLiteral("import-without-metadata"));
            return InputCost::Prepared{double(payload.size()), [file, &store] {
                                           BackupService service(store);
                                           if (BenchTask::run(service.importVaultWithOutcome(*file, kFilePassword)) !=
                                               BackupImportOutcome::imported)
                                               qFatal("The import of the wide payload without metadata failed");
                                       }};
        },
        true, InputCost::Baseline::decryption);
    InputCost::addCase(
        "wide_payload_listing_10mb",
        [] {
            const QByteArray payload = widePayload();
            SqlCipherDatabaseService &store = unlockedBenchStore(QStringLiteral("listing"));
            BenchTask::run(store.insertVaultItem(wideItem(payload)));
            return InputCost::Prepared{double(payload.size()), [&store] {
                                           StoreVaultItemSource source(store);
                                           if (BenchTask::run(source.loadEntries({})).size() != 1)
                                               qFatal("The wide item is missing from the listing");
                                       }};
        },
        true, InputCost::Baseline::decryption);
    InputCost::addCase(
        "wide_payload_copy_secret_10mb",
        [] {
            const QByteArray payload = widePayload();
            SqlCipherDatabaseService &store = unlockedBenchStore(QStringLiteral("copy"));
            auto item = std::make_shared<const VaultItem>(wideItem(payload));
            return InputCost::Prepared{double(payload.size()), [&store, item] {
                                           StoreVaultItemSource source(store);
                                           if (!BenchTask::run(source.secretToCopy(*item)).isEmpty())
                                               qFatal("The wide payload holds no secret to copy");
                                       }};
        },
        true, InputCost::Baseline::decryption);
    InputCost::addCase(
        "wide_payload_editor_load_10mb",
        [] {
            const QByteArray payload = widePayload();
            SqlCipherDatabaseService &store = unlockedBenchStore(QStringLiteral("editor"));
            auto item = std::make_shared<const VaultItem>(wideItem(payload));
            static const auto localizations = lookupAppLocalizations(QStringLiteral("en"));
            BenchTask::run(TemplateRepository::ensureLoaded());
            return InputCost::Prepared{double(payload.size()), [&store, item] {
                                           AddItemArgs args;
                                           args.item = *item;
                                           AddItemModel model(args, store, kClock, *localizations);
                                           BenchTask::run(model.load());
                                           if (model.loadFailed() || model.genericFields().size() < kMembers)
                                               qFatal("The editor did not load the wide payload");
                                       }};
        },
        true, InputCost::Baseline::decryption);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    DebugLog::silence();
    registerCases();
    return RatioBenchmark::runAll(argc, argv, 1);
}
