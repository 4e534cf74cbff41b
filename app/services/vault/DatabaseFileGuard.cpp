#include "services/vault/DatabaseFileGuard.h"

#include "core/DebugLog.h"
#include "core/sql/SqlError.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseDamagedError.h"
#include "services/vault/VaultStateError.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

DatabaseFileGuard::DatabaseFileGuard(std::function<void()> announceMissing, std::function<void()> announceDamaged)
    : m_announceMissing(std::move(announceMissing)), m_announceDamaged(std::move(announceDamaged))
{
}

void DatabaseFileGuard::allowNewDatabase()
{
    if (m_state != State::readable)
        m_newDatabaseAllowed = true;
}

void DatabaseFileGuard::reportMissing()
{
    if (m_state != State::missing) {
        m_state = State::missing;
        DebugLog::write(QStringLiteral("DatabaseService: the database file is missing; nothing is made in its place"));
        m_announceMissing();
    }
    throw DatabaseMissingError();
}

void DatabaseFileGuard::reportDamaged()
{
    if (m_state != State::damaged) {
        m_state = State::damaged;
        m_newDatabaseAllowed = false;
        DebugLog::write(QStringLiteral("DatabaseService: the database file is damaged; it is kept as it is"));
        m_announceDamaged();
    }
    throw DatabaseDamagedError();
}

bool DatabaseFileGuard::isDamage(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const SqlError &error) {
        // SQLCipher reports a page that fails its HMAC as a malformed file, and a first page that
        // does not decrypt (its salt changed, the file cut inside it) as not a database.
        const int primary = error.code() & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> DatabaseFileGuard::refuseMissingFile(QString path)
{
    if (m_newDatabaseAllowed)
        co_return;
    if (m_state == State::damaged)
        throw DatabaseDamagedError();
    // An empty file would be taken for a new database, and one shorter than a page can hold no
    // vault: both are as good as missing.
    const QFileInfo file(path);
    if (file.exists() && file.size() >= kPageSize)
        co_return;
    const bool holdsKey = co_await CryptoService::holdsDbKeyOfThisVault();
    if (holdsKey)
        reportMissing();
}

QString DatabaseFileGuard::moveAsideForNewDatabase(const QString &path, qint64 nowMs)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString suffix = QStringLiteral(".damaged-") + QString::number(nowMs);
    QString moved;
    for (const QString &name :
         {path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(name))
            continue;
        // QFile::rename never replaces an existing file.
        if (!QFile::rename(name, name + suffix)) {
            if (name == path)
                throw VaultStateError("The damaged database file could not be moved aside");
            DebugLog::write(QStringLiteral("DatabaseService: could not move a companion of the damaged file aside"));
            continue;
        }
        if (name == path)
            moved = name + suffix;
    }
    DebugLog::write(QStringLiteral("DatabaseService: the unreadable database file was kept beside the new one"));
    return moved;
}

void DatabaseFileGuard::opened()
{
    m_state = State::readable;
    m_newDatabaseAllowed = false;
}
