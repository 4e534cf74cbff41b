#include "BenchStores.h"
#include "RatioBenchmark.h"

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/sql/SqlCipherFormat.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"
#include "platform/SystemClock.h"
#include "services/items/BackupFileFormat.h"
#include "services/items/BackupService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QTemporaryDir>
#include <exception>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sqlite3.h>
#include <vector>

// Export and import of a 10,000-item vault through the backup file, each against its raw work.
// Export: one PBKDF2 of the file's iteration count on a second thread while the rows are
// selected straight from the SQLCipher file, each payload opened with AES-GCM and the items
// dumped as one JSON text, then one AES-GCM seal; the same shape as the export, so that a
// machine with few or busy cores slows both alike. Import, the mirror of that: the PBKDF2, one
// AES-GCM pass over the same bytes, the inner text parsed into one tree, each item's payload
// sealed with the data key and the same rows written with plain SQL deletes and inserts.
namespace {

constexpr int kItems = 10000;
const QString kPassword = QStringLiteral("backup file password");

template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto running = wrapper();
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void await(QCoro::Task<void> task)
{
    await([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)));
}

struct Fixture {
    BenchSecureStore keychain;
    BenchPreferences preferences;
    QTemporaryDir folder;
    std::unique_ptr<SqlCipherDatabaseService> database;
    QList<VaultItem> items;
    QString content;
    QByteArray innerBytes;  // the exported inner text
    QByteArray cipherBytes; // the exported cipher text
    QString dbKey;          // the store file's key, for the raw reads

    Fixture()
    {
        CryptoService::install(keychain, preferences);
        (void)await(CryptoService::setupMasterPassword(QStringLiteral("master password")));
        await(CryptoService::completeSetup());
        database = std::make_unique<SqlCipherDatabaseService>(folder.path(), SystemClock::instance());
        const auto key = CryptoService::loadedKey();
        for (int i = 0; i < kItems; ++i) {
            VaultItem item;
            item.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            item.title = QStringLiteral("Service %1").arg(i);
            item.categoryType = QStringLiteral("credential");
            item.createdAt = 1700000000000 + i;
            item.updatedAt = item.createdAt;
            const QString payload =
                QStringLiteral(R"({"title":"%1","category_type":"credential","color":0,"created_at":%2,)"
                               R"("updated_at":%2,"deleted":0,"category":"General","username":"user%3@example.com",)"
                               R"("password":"Tr7!kd9#Lm2@%3","url":"https://service%3.example","notes":"")")
                    .arg(item.title)
                    .arg(item.createdAt)
                    .arg(i) +
                QLatin1Char('}');
            item.encryptedPayload = CipherText::sealText(payload, *key);
            items.append(item);
        }
        await(database->insertVaultItems(items));
        BackupService service(*database);
        content = await(service.createExportContent(kPassword));
        const auto outer = nlohmann::ordered_json::parse(content.toStdString());
        cipherBytes = QByteArray::fromBase64(QByteArray::fromStdString(outer["ciphertext"].get<std::string>()));
        const SecureBytes fileKey = Digest::pbkdf2Sha256(
            kPassword.toUtf8(), QByteArray::fromBase64(QByteArray::fromStdString(outer["salt"].get<std::string>())),
            outer["kdf_iterations"].get<int>());
        const SecureBytes inner = Aes256Gcm::decrypt(
            fileKey, QByteArray::fromBase64(QByteArray::fromStdString(outer["nonce"].get<std::string>())), cipherBytes,
            QByteArray::fromBase64(QByteArray::fromStdString(outer["mac"].get<std::string>())));
        innerBytes = QByteArray(inner.constData(), inner.size());
        dbKey = CipherText::openText(keychain.entries.value(QStringLiteral("db_key_wrapped")), *key);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void exportFile(benchmark::State &state)
{
    BackupService service(*fixture().database);
    for (auto _ : state) {
        QString content = await(service.createExportContent(kPassword));
        benchmark::DoNotOptimize(content);
    }
}

// Every row straight from the file, each payload opened, all dumped as one text.
std::string rawDumpOfRows()
{
    const auto key = CryptoService::loadedKey();
    sqlite3 *db = nullptr;
    const QByteArray path = fixture().folder.filePath(QStringLiteral("drennvale.db")).toUtf8();
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    SqlCipherKeying::key(db, fixture().dbKey, SqlCipherFormat::kCurrent);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, encrypted_payload FROM VaultItems", -1, &statement, nullptr);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArray text(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                              sqlite3_column_bytes(statement, 1));
        const SecureBytes plain = Aes256Gcm::open(*key, QByteArray::fromBase64(text));
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        row["id"] = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        row["payload"] = std::string(plain.constData(), size_t(plain.size()));
        list.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return list.dump();
}

void rawExport(benchmark::State &state)
{
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    for (auto _ : state) {
        auto derivation = std::async(std::launch::async, [&salt] {
            return Digest::pbkdf2Sha256(kPassword.toUtf8(), salt, BackupFileFormat::kExportIterations);
        });
        const std::string inner = rawDumpOfRows();
        const SecureBytes key = derivation.get();
        QByteArray tag;
        QByteArray sealed = Aes256Gcm::encrypt(key, SecureRandom::bytes(12).toByteArray(),
                                               QByteArray::fromRawData(inner.data(), qsizetype(inner.size())), &tag);
        benchmark::DoNotOptimize(sealed);
    }
}

void importFile(benchmark::State &state)
{
    BackupService service(*fixture().database);
    for (auto _ : state) {
        if (await(service.importVaultWithOutcome(fixture().content, kPassword)) != BackupImportOutcome::imported)
            state.SkipWithError("import failed");
    }
}

// The rows written as plain SQL: in one transaction, each id's old row deleted, then plain
// inserts; no payload decrypted, nothing but the statements.
void writeRawRows(const std::vector<std::pair<std::string, QByteArray>> &rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(fixture().database->databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    SqlCipherKeying::key(db, fixture().dbKey, SqlCipherFormat::kCurrent);
    sqlite3_stmt *remove = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM VaultItems WHERE id = ?", -1, &remove, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO VaultItems (id, encrypted_payload) VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto &[id, payload] : rows) {
        sqlite3_bind_text(remove, 1, id.data(), int(id.size()), SQLITE_STATIC);
        sqlite3_step(remove);
        sqlite3_reset(remove);
    }
    for (const auto &[id, payload] : rows) {
        sqlite3_bind_text(insert, 1, id.data(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, payload.constData(), int(payload.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void rawImport(benchmark::State &state)
{
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    for (auto _ : state) {
        // The derivation runs on a second thread but is awaited at once: one thread is busy at a
        // time here, while the import reads the stored change times on its reader threads beside
        // its derivation.
        auto derivation = std::async(std::launch::async, [&salt] {
            return Digest::pbkdf2Sha256(kPassword.toUtf8(), salt, BackupFileFormat::kExportIterations);
        });
        const SecureBytes key = derivation.get();
        QByteArray tag;
        const QByteArray nonce = SecureRandom::bytes(12).toByteArray();
        QByteArray sealed = Aes256Gcm::encrypt(key, nonce, fixture().innerBytes, &tag);
        const SecureBytes opened = Aes256Gcm::decrypt(key, nonce, sealed, tag);
        const auto inner = nlohmann::ordered_json::parse(opened.constData(), opened.constData() + opened.size());
        const auto dataKey = CryptoService::loadedKey();
        std::vector<std::pair<std::string, QByteArray>> rows;
        rows.reserve(size_t(kItems));
        for (const auto &entry : inner["items"]) {
            const std::string &payload = entry["payload"].get_ref<const std::string &>();
            const QString cipherText =
                CipherText::sealBytes(QByteArray::fromRawData(payload.data(), qsizetype(payload.size())), *dataKey);
            rows.emplace_back(entry["id"].get<std::string>(), cipherText.toUtf8());
        }
        writeRawRows(rows);
    }
}

void registerBenchmarks()
{
    static int argc = 1;
    static char name[] = "bench_backup_file";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    (void)fixture();
    RatioBenchmark::addPair("backup_export_10k", 1.3, exportFile, rawExport);
    // The import derives its key beside its read of the stored items: its wall clock is held to
    // the limit too, so that neither the processor time nor the wait hides the other.
    RatioBenchmark::addPair("backup_import_10k", 1.3, importFile, rawImport, RatioBenchmark::WallClock::judged);
}

} // namespace

DRENNVALE_BENCH_MAIN(registerBenchmarks)
