#include "services/vault/SqlCipherDatabaseService.h"

#include "core/DebugLog.h"
#include "platform/SystemClock.h"
#include "services/vault/VaultStateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <sqlite3.h>

namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

SqlCipherDatabaseService::SqlCipherDatabaseService(QString folder, const Clock &clock, int closeDelayMs, QObject *parent)
    : DatabaseService(std::move(folder), clock, closeDelayMs, parent)
{
}

SqlCipherDatabaseService &SqlCipherDatabaseService::_instance()
{
    static SqlCipherDatabaseService *instance = new SqlCipherDatabaseService(defaultFolder(), SystemClock::instance());
    return *instance;
}

QString SqlCipherDatabaseService::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void SqlCipherDatabaseService::initializeSqlCipher()
{
    static const bool initialised = [] { return sqlite3_initialize() == SQLITE_OK; }();
    (void)initialised;
}

QCoro::Task<std::shared_ptr<VaultDatabase>> SqlCipherDatabaseService::initDB()
{
    initializeSqlCipher();
    if (!QDir().mkpath(folder()))
        throw VaultStateError("The application data folder could not be created");
    const Opener opener = [this](QString path, QString key) { return openEncryptedAt(path, key); };
    co_return co_await openWithVaultKey(databasePath(), opener);
}

QCoro::Task<std::shared_ptr<VaultDatabase>> SqlCipherDatabaseService::openEncryptedAt(QString path, QString key)
{
    if (isPlaintextDatabase(path))
        co_await _encryptPlaintextDatabase(path, key);
    co_return co_await _openEncrypted(path, key);
}

bool SqlCipherDatabaseService::isPlaintextDatabase(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() < 15 || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(15);
    file.close();
    return header == QByteArrayLiteral("SQLite format 3");
}

bool SqlCipherDatabaseService::canAdoptWithNewKey(const QString &path) const
{
    return isPlaintextDatabase(path);
}

QString SqlCipherDatabaseService::_keyPragma(const QString &key)
{
    QString quoted = key;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("PRAGMA key = '") + quoted + QLatin1Char('\'');
}

QCoro::Task<void> SqlCipherDatabaseService::_encryptPlaintextDatabase(QString path, QString key)
{
    DebugLog::write(QStringLiteral("SqlCipherDatabaseService: encrypting a database written by an earlier build"));
    const QString backup = path + QStringLiteral(".unencrypted-backup");
    const QString target = path + QStringLiteral(".encrypting");
    QFile::remove(backup);
    QFile::remove(target);
    if (!QFile::copy(path, backup))
        throw VaultStateError("The unencrypted database could not be copied");

    std::exception_ptr failure;
    try {
        // A rekey does nothing to an unencrypted file in this SQLCipher version: export into a
        // new encrypted file (which drops the user version, so carry it over) and swap it in.
        auto plain = co_await VaultDatabase::open(path);
        std::exception_ptr exportFailure;
        try {
            auto exportJob = plain->run([target, key](SqlConnection &connection) {
                connection.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
                const int version = connection.userVersion();
                connection.execute(QStringLiteral("ATTACH DATABASE ? AS encrypted KEY ?"), {target, key});
                connection.query(QStringLiteral("SELECT sqlcipher_export('encrypted')"));
                connection.execute(QStringLiteral("PRAGMA encrypted.user_version = %1").arg(version));
                connection.execute(QStringLiteral("DETACH DATABASE encrypted"));
            });
            co_await exportJob;
        } catch (...) {
            exportFailure = std::current_exception();
        }
        co_await plain->close();
        if (exportFailure)
            std::rethrow_exception(exportFailure);
        if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
            throw VaultStateError("The encrypted database could not replace the unencrypted one");
        if (isPlaintextDatabase(path))
            throw VaultStateError("Database is still unencrypted after rekey");
        auto check = co_await _openEncrypted(path, key);
        co_await check->close();
        QFile::remove(backup);
        DebugLog::write(QStringLiteral("SqlCipherDatabaseService: database encrypted"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("SqlCipherDatabaseService: encrypting the database failed, restoring it: ") +
                            describe(error));
        } catch (...) {
        }
        QFile::remove(target);
        QFile::remove(path);
        QFile::copy(backup, path);
        QFile::remove(backup);
        std::rethrow_exception(failure);
    }
}
