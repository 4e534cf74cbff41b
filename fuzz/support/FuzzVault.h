#pragma once

#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"

#include <QTemporaryDir>
#include <memory>

// A real, unlocked vault for the targets that write: the key hierarchy in an in-memory
// keychain and a SQLCipher store in a temporary folder. The fuzz build derives keys in one
// round, so set-up takes milliseconds.
class FuzzVault {
public:
    static constexpr const char *kMasterPassword = "fuzz master";

    FuzzVault();

    SqlCipherDatabaseService &database() { return *m_database; }
    // A fresh, empty store, so that what one input wrote does not slow down the next ones.
    void resetDatabase();

private:
    InMemorySecureStore m_store;
    InMemoryPreferences m_preferences;
    FakeClock m_clock;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SqlCipherDatabaseService> m_database;
};
