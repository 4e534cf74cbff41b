#pragma once

#include "BenchStores.h"
#include "BenchTask.h"

#include "platform/Clock.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QTemporaryDir>
#include <map>
#include <memory>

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
