#include "services/vault/DatabaseFileGuard.h"

#include "core/DebugLog.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"

#include <QFileInfo>

DatabaseFileGuard::DatabaseFileGuard(std::function<void()> announceMissing)
    : m_announceMissing(std::move(announceMissing))
{
}

void DatabaseFileGuard::allowNewDatabase()
{
    if (m_missing)
        m_newDatabaseAllowed = true;
}

void DatabaseFileGuard::reportMissing()
{
    if (!m_missing) {
        m_missing = true;
        DebugLog::write(QStringLiteral("DatabaseService: the database file is missing; nothing is made in its place"));
        m_announceMissing();
    }
    throw DatabaseMissingError();
}

QCoro::Task<void> DatabaseFileGuard::refuseMissingFile(QString path)
{
    if (m_newDatabaseAllowed || QFileInfo::exists(path))
        co_return;
    const bool holdsKey = co_await CryptoService::_holdsDbKeyOfThisVault();
    if (holdsKey)
        reportMissing();
}

void DatabaseFileGuard::opened()
{
    m_missing = false;
    m_newDatabaseAllowed = false;
}
