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
    // A new installation of the same vault: the last one's database key goes with its folder
    // (a missing file under a kept key is refused as a vault whose file was removed).
    m_store.entries().remove(QStringLiteral("db_key_wrapped"));
    CryptoService::forgetOpenDbKey();
    m_folder = std::make_unique<QTemporaryDir>();
    // Kept open between inputs: opening derives SQLCipher's own key each time.
    m_database = std::make_unique<SqlCipherDatabaseService>(m_folder->path(), m_clock, 3'600'000);
}
