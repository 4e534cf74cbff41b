/*
 * Benchmarks pairs of the vault item store against hand-written SQLCipher and AES-GCM work on one
 * shared database, listing 10,000 sealed items and rewriting all of them in one batch. prepare has
 * to run first, because every benchmark reads the globals it fills: the temporary folder, the
 * sealed items and the unwrapped database key. Each pair is registered with a ratio limit that
 * allows the store to take that many times the raw side's time. main runs them all, then deletes
 * the folder.
 */
#include "BenchStores.h"
#include "BenchTask.h"
#include "RatioBenchmark.h"

#include "core/DebugLog.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/sql/SqlCipherFormat.h"
#include "core/sql/SqlConnection.h"
#include "platform/SystemClock.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

// The item store against raw SQLCipher work on the same data: opening and listing 10,000
// items of about 1 KiB, and writing 10,000 items the way a restore or an import does.
namespace {

// Builds the items and also checks the counts in both list benchmarks, where a different count
// skips the run with an error.
constexpr int kItems = 10000;
BenchSecureStore store;
BenchPreferences preferences;
// Created in prepare and deleted in main after runAll; databasePath and every service depend on
// it.
QTemporaryDir *folder = nullptr;
QList<VaultItem> items;
QString dbKey;

// ordered_json keeps the keys in insertion order. The 820-character notes field brings each dumped
// payload to about 1 KiB.
QString payloadFor(int i)
{
    nlohmann::ordered_json payload;
    payload["title"] = "Item " + std::to_string(i);
    payload["category_type"] = "credential";
    payload["color"] = 4283215696LL;
    payload["created_at"] = 1700000000000LL + i;
    payload["updated_at"] = 1700000000000LL + i;
    payload["deleted"] = 0;
    payload["category"] = "General";
    payload["username"] = "user" + std::to_string(i) + "@example.org";
    payload["password"] = "Zq8#x" + std::to_string(i * 7919);
    payload["notes"] = std::string(820, 'n');
    return QString::fromStdString(payload.dump());
}

// CryptoService is installed and the master password set before loadedKey is read, so the key
// exists when the payloads are sealed. The service insert then creates the database file that both
// sides use.
void prepare()
{
    folder = new QTemporaryDir;
    CryptoService::install(store, preferences);
    BenchTask::run(CryptoService::setupMasterPassword(QStringLiteral("bench")));
    const auto key = CryptoService::loadedKey();
    for (int i = 0; i < kItems; ++i) {
        VaultItem item;
        item.id = QStringLiteral("item-%1").arg(i);
        item.title = QStringLiteral("Item %1").arg(i);
        item.color = 4283215696LL;
        item.createdAt = item.updatedAt = 1700000000000LL + i;
        item.encryptedPayload = CipherText::sealText(payloadFor(i), *key);
        items << item;
    }
    SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
    BenchTask::run(service.insertVaultItems(items));
    // Unwrapped only after the service has run, so that the raw benchmarks can key their own
    // connections to the same file.
    dbKey = CipherText::openText(store.entries.value("db_key_wrapped"), *key);
}

QString databasePath()
{
    return folder->filePath(QStringLiteral("drennvale.db"));
}

void listThroughStore(benchmark::State &state)
{
    // A new service in each iteration, so the database open is timed together with the listing.
    for (auto _ : state) {
        SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
        const auto listed = BenchTask::run(service.getAllVaultItems());
        if (listed.size() != kItems)
            state.SkipWithError("wrong item count");
        benchmark::DoNotOptimize(listed);
    }
}

void listRaw(benchmark::State &state)
{
    const auto key = CryptoService::loadedKey();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        SqlCipherKeying::key(db, dbKey, SqlCipherFormat::kCurrent);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, encrypted_payload FROM VaultItems", -1, &statement, nullptr);
        int count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Column 1 holds base64 text, which is decoded, opened with AES-256-GCM and parsed as
            // JSON: the per-row work the store cannot avoid.
            const QByteArray text(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                                  sqlite3_column_bytes(statement, 1));
            const SecureBytes plain = Aes256Gcm::open(*key, QByteArray::fromBase64(text));
            const auto object = nlohmann::ordered_json::parse(plain.constData(), plain.constData() + plain.size());
            benchmark::DoNotOptimize(object);
            ++count;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (count != kItems)
            state.SkipWithError("wrong row count");
    }
}

void writeThroughStore(benchmark::State &state)
{
    // The service opens its database through a first query before timing starts, so each timed
    // iteration measures only the batch insert.
    SqlCipherDatabaseService service(folder->path(), SystemClock::instance());
    BenchTask::run(service.getAllVaultItemIds());
    // Every iteration writes the same 10,000 ids that prepare already stored, so it replaces
    // existing rows and does not add new ones.
    for (auto _ : state)
        BenchTask::run(service.insertVaultItems(items));
}

void writeRaw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    SqlCipherKeying::key(db, dbKey, SqlCipherFormat::kCurrent);
    // Each row's old version deleted, then plain inserts: a replacing insert journals every page
    // it touches and is the slower way to the same rows.
    sqlite3_stmt *remove = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM VaultItems WHERE id = ?", -1, &remove, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO VaultItems (id, encrypted_payload) VALUES (?, ?)", -1, &insert, nullptr);
    for (auto _ : state) {
        // IMMEDIATE takes the write lock at the start, and both loops run inside this one
        // transaction, so 20,000 statements share a single commit.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const VaultItem &item : items) {
            const QByteArray id = item.id.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because id is destroyed at the end of
            // each loop pass.
            sqlite3_bind_text(remove, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        for (const VaultItem &item : items) {
            const QByteArray id = item.id.toUtf8();
            const QByteArray payload = item.encryptedPayload.toUtf8();
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DebugLog::silence();
    // Must run before addPair, because both sides of each pair read the globals it fills.
    prepare();
    RatioBenchmark::addPair("vault_open_and_list_10k", 1.5, listThroughStore, listRaw);
    RatioBenchmark::addPair("vault_batch_write_10k", 2.0, writeThroughStore, writeRaw);
    const int status = RatioBenchmark::runAll(argc, argv);
    // Deleting the QTemporaryDir removes the directory and the database inside it.
    delete folder;
    return status;
}
