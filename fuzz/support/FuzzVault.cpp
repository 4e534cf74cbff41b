#include "support/FuzzVault.h"

#include "services/vault/CryptoService.h"
#include "support/FuzzApp.h"

FuzzVault::FuzzVault()
{
    CryptoService::install(m_store, m_preferences);
    FuzzApp::run(CryptoService::setupMasterPassword(QString::fromLatin1(kMasterPassword)));
    FuzzApp::run(CryptoService::completeSetup());
    resetDatabase();
}

void FuzzVault::resetDatabase()
{
    m_database.reset();
    m_folder = std::make_unique<QTemporaryDir>();
    // Kept open between inputs: opening derives SQLCipher's own key each time.
    m_database = std::make_unique<SqlCipherDatabaseService>(m_folder->path(), m_clock, 3'600'000);
}
