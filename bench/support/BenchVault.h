#pragma once

#include "BenchStores.h"
#include "BenchTask.h"

#include "core/sql/SqlCipherFormat.h"
#include "platform/Clock.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include "core/crypto/Aes256Gcm.h"
#include <QTemporaryDir>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

// The payload of the i-th login of a bench vault, about 1 KiB: the members a login has, a note
// of 800 characters, and the item's metadata; every third one tagged "Work".
inline QString benchLoginPayload(int i, qint64 nowMs)
{
    nlohmann::ordered_json payload;
    payload["category"] = i % 3 == 0 ? "Work" : "General";
    payload["credentialType"] = "website";
    payload["username"] = "user" + std::to_string(i) + "@example.org";
    payload["password"] = "Zq8#x" + std::to_string(i * 7919);
    payload["url"] = "https://site" + std::to_string(i) + ".example.org";
    payload["notes"] = std::string(800, 'n');
    payload["title"] = "Item " + std::to_string(i);
    payload["category_type"] = "credential";
    payload["color"] = 4283215696LL;
    payload["created_at"] = nowMs + i;
    payload["updated_at"] = nowMs + i;
    payload["deleted"] = false;
    return QString::fromStdString(payload.dump());
}

// An unlocked vault (set up once per process in an in-memory keychain) and a real item store of
// its own for each name, in a private temporary folder; its clock stands still at 0.
inline SqlCipherDatabaseService &unlockedBenchStore(const QString &name)
{
    static BenchSecureStore keychain;
    static BenchPreferences preferences;
    static QTemporaryDir folder;
    static const class : public Clock {
    public:
        qint64 nowMs() const override { return 0; }
        qint64 monotonicMs() const override { return 0; }
    } clock;
    static std::map<QString, std::unique_ptr<SqlCipherDatabaseService>> stores;
    if (stores.empty()) {
        CryptoService::install(keychain, preferences);
        (void)BenchTask::run(CryptoService::setupMasterPassword(QStringLiteral("master password")));
        BenchTask::run(CryptoService::completeSetup());
    }
    auto &store = stores[name];
    if (!store) {
        store = std::make_unique<SqlCipherDatabaseService>(folder.filePath(name), clock, 30);
        // Each name is a new file of the one bench vault, made although the vault's database key
        // is already in the keychain (which otherwise means that the vault's file went missing).
        try {
            (void)BenchTask::run(store->getAllVaultItemIds());
        } catch (const DatabaseMissingError &) {
            store->allowNewDatabase();
        }
    }
    return *store;
}

// The raw work of listing a vault's file that no list can avoid: open it with its database key,
// read every row, decrypt each payload and parse it whole.
inline void rawListRead(const QString &databasePath, const QString &dbKey, const SecureBytes &key)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    SqlCipherKeying::key(db, dbKey, SqlCipherFormat::kCurrent);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, encrypted_payload FROM VaultItems", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArray text(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                              sqlite3_column_bytes(statement, 1));
        const SecureBytes plain = Aes256Gcm::open(key, QByteArray::fromBase64(text));
        const auto object = nlohmann::ordered_json::parse(plain.constData(), plain.constData() + plain.size());
        benchmark::DoNotOptimize(object);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
