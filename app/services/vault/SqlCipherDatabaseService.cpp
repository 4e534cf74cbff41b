/*
 * Opens the desktop vault database through SQLCipher and first converts a file still in
 * unencrypted SQLite format. The path runs initDB, then openWithVaultKey with openEncryptedAt as
 * the opener, then settleEarlierConversion, then, for a plaintext file, _encryptPlaintextDatabase,
 * then _openEncrypted. The conversion copies the file and its companions to ".unencrypted-backup"
 * names and exports into an encrypted ".encrypting" file. It renames that file over the original
 * and proves it opens. A failure renames the copies back, and an interrupted run is settled on the
 * next open. The file steps are virtual, so a subclass can make them fail.
 */
#include "services/vault/SqlCipherDatabaseService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/OwnerOnlyFiles.h"
#include "platform/SystemClock.h"
#include "services/vault/VaultStateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <sqlite3.h>

SqlCipherDatabaseService::SqlCipherDatabaseService(QString folder, const Clock &clock, int closeDelayMs,
                                                   QObject *parent)
    : DatabaseService(std::move(folder), clock, closeDelayMs, parent)
{
}

SqlCipherDatabaseService &SqlCipherDatabaseService::_instance()
{
    // Built on the first call with the default folder and the system clock; the pointer is never
    // deleted, so the instance lasts until the process exits.
    static SqlCipherDatabaseService *instance = new SqlCipherDatabaseService(defaultFolder(), SystemClock::instance());
    return *instance;
}

QString SqlCipherDatabaseService::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void SqlCipherDatabaseService::initializeSqlCipher()
{
    // The function-local static runs sqlite3_initialize once per process, and later calls only
    // read the stored result, which nothing uses.
    static const bool initialised = [] { return sqlite3_initialize() == SQLITE_OK; }();
    (void)initialised;
}

QCoro::Task<std::shared_ptr<VaultDatabase>> SqlCipherDatabaseService::initDB()
{
    initializeSqlCipher();
    // The folder is made by the opening loop, once it is known that no vault's file is missing.
    // Journals an earlier build left readable by all.
    for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        (void)OwnerOnlyFiles::restrictFile(databasePath() + suffix);
    // openWithVaultKey calls this for its opens, so each file it opens passes through the settle
    // and convert steps first.
    const Opener opener = [this](QString path, QString key) { return openEncryptedAt(path, key); };
    co_return co_await openWithVaultKey(databasePath(), opener);
}

QCoro::Task<std::shared_ptr<VaultDatabase>> SqlCipherDatabaseService::openEncryptedAt(QString path, QString key)
{
    // This must come before the plaintext test. If an interrupted run left only the copies, they
    // are renamed back here, the test then sees the unencrypted file, and the conversion runs
    // again.
    settleEarlierConversion(path);
    if (isPlaintextDatabase(path))
        co_await _encryptPlaintextDatabase(path, key);
    co_return co_await _openEncrypted(path, key);
}

bool SqlCipherDatabaseService::isPlaintextDatabase(const QString &path)
{
    QFile file(path);
    // A missing file, or one shorter than the 15-byte header, counts as not plaintext, so a new or
    // empty file is never converted.
    if (!file.exists() || file.size() < 15 || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(15);
    file.close();
    // An unencrypted SQLite file begins with these 15 bytes. An SQLCipher file does not begin with
    // this header.
    return header == QByteArrayLiteral("SQLite format 3");
}

bool SqlCipherDatabaseService::canAdoptWithNewKey(const QString &path) const
{
    return isPlaintextDatabase(path);
}

QString SqlCipherDatabaseService::_keyPragma(const QString &key)
{
    return SqlCipherKeying::keyPragma(key);
}

namespace {

const QString kBackupSuffix = QStringLiteral(".unencrypted-backup");
const QString kTargetSuffix = QStringLiteral(".encrypting");

// The database file and the companions SQLite keeps beside it.
QStringList companionSuffixes()
{
    return {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
}

} // namespace

bool SqlCipherDatabaseService::copyFile(const QString &from, const QString &to)
{
    // The size comparison also rejects a copy that was cut short.
    return QFile::copy(from, to) && QFileInfo(to).size() == QFileInfo(from).size();
}

bool SqlCipherDatabaseService::renameFile(const QString &from, const QString &to)
{
    // Replaces the target atomically, as QFile::rename would not.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool SqlCipherDatabaseService::removeFile(const QString &path)
{
    // A file that is already gone counts as removed, so the cleanups can run again without
    // failing.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

void SqlCipherDatabaseService::settleEarlierConversion(const QString &path)
{
    const QString backup = path + kBackupSuffix;
    bool anyCopy = false;
    // Checks the main copy and the "-wal", "-shm" and "-journal" copies; any one of them means an
    // earlier conversion left something.
    for (const QString &suffix : companionSuffixes())
        anyCopy = anyCopy || QFileInfo::exists(backup + suffix);
    if (!anyCopy)
        return;
    // The main file is gone but its copy remains, so every copy is renamed back. A failed rename
    // throws, so the open stops instead of running on part of the files.
    if (!QFileInfo::exists(path) && QFileInfo::exists(backup)) {
        DebugLog::write(QStringLiteral(
            "SqlCipherDatabaseService: putting back the unencrypted database of an interrupted conversion"));
        for (const QString &suffix : companionSuffixes()) {
            if (QFileInfo::exists(backup + suffix) && !renameFile(backup + suffix, path + suffix))
                throw VaultStateError("The unencrypted database could not be put back");
        }
        return;
    }
    // The copies stay here; copyBeforeConversion removes them and copies again before the next
    // attempt.
    if (isPlaintextDatabase(path))
        return; // the conversion never replaced it; the copies are made again
    DebugLog::write(QStringLiteral("SqlCipherDatabaseService: removing the unencrypted copy of a converted database"));
    // The file is already encrypted, so the copies are surplus. A failed removal is only logged
    // and is tried again on the next open.
    for (const QString &suffix : companionSuffixes()) {
        if (!removeFile(backup + suffix))
            DebugLog::write(QStringLiteral("SqlCipherDatabaseService: could not remove an unencrypted copy"));
    }
}

QCoro::Task<void> SqlCipherDatabaseService::_encryptPlaintextDatabase(QString path, QString key)
{
    DebugLog::write(QStringLiteral("SqlCipherDatabaseService: encrypting a database written by an earlier build"));
    const QStringList present = copyBeforeConversion(path);
    // The failure is kept so that the files can be restored outside the handler before it is
    // raised again with its original type.
    std::exception_ptr failure;
    try {
        co_await convertInPlace(path, key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The copies hold titles in clear; one left behind is removed on the next open.
        const QString backup = path + kBackupSuffix;
        // Only the copies made in this run are removed.
        for (const QString &suffix : present) {
            if (!removeFile(backup + suffix))
                DebugLog::write(QStringLiteral("SqlCipherDatabaseService: could not remove an unencrypted copy"));
        }
        co_return;
    }
    putBackAfterFailedConversion(path, present, failure);
    std::rethrow_exception(failure);
}

QStringList SqlCipherDatabaseService::copyBeforeConversion(const QString &path)
{
    const QString backup = path + kBackupSuffix;
    const QString target = path + kTargetSuffix;
    for (const QString &suffix : companionSuffixes()) {
        // Leftovers of both kinds are cleared for every suffix before anything is copied, so a
        // failure here leaves no copy of this run.
        if (!removeFile(backup + suffix) || !removeFile(target + suffix))
            throw VaultStateError("A file of an earlier conversion could not be removed");
    }
    // Copies of exactly what is there, the WAL included (it may hold rows the main file lacks).
    QStringList present;
    for (const QString &suffix : companionSuffixes()) {
        if (QFileInfo::exists(path + suffix))
            present << suffix;
    }
    for (const QString &suffix : present) {
        // On a failed copy, every copy of this run is removed; removeFile also succeeds for copies
        // not yet made, because a missing file counts as removed.
        if (!copyFile(path + suffix, backup + suffix)) {
            for (const QString &made : present)
                removeFile(backup + made);
            throw VaultStateError("The unencrypted database could not be copied");
        }
    }
    return present;
}

QCoro::Task<void> SqlCipherDatabaseService::convertInPlace(QString path, QString key)
{
    const QString target = path + kTargetSuffix;
    co_await exportEncryptedCopy(path, target, key);
    // A target that is missing or still starts with the plaintext header means the export did not
    // write an encrypted file; the original has not been touched yet.
    if (!QFileInfo::exists(target) || isPlaintextDatabase(target))
        throw VaultStateError("The encrypted copy of the database was not written");
    // The rename replaces the file at one stroke, so the path names either the old file or the new
    // one.
    if (!renameFile(target, path))
        throw VaultStateError("The encrypted database could not replace the unencrypted one");
    // Companions of the unencrypted file would be read as the new file's own.
    for (const QString &suffix : companionSuffixes()) {
        // The empty suffix is the database file itself, which now holds the encrypted export.
        if (!suffix.isEmpty() && !removeFile(path + suffix))
            throw VaultStateError("A companion of the unencrypted database could not be removed");
    }
    if (isPlaintextDatabase(path))
        throw VaultStateError("Database is still unencrypted after rekey");
    // Opening with the key proves the new file reads. The connection is closed because this handle
    // exists only for the check.
    auto check = co_await _openEncrypted(path, key);
    co_await check->close();
    DebugLog::write(QStringLiteral("SqlCipherDatabaseService: database encrypted"));
}

QCoro::Task<void> SqlCipherDatabaseService::exportEncryptedCopy(QString path, QString target, QString key)
{
    // A rekey does nothing to an unencrypted file in this SQLCipher version: export into a
    // new encrypted file (which drops the user version, so carry it over) and swap it in.
    auto plain = co_await VaultDatabase::open(path);
    std::exception_ptr exportFailure;
    try {
        auto exportJob = plain->run([target, key](SqlConnection &connection) {
            // Folds the WAL into the main file, so that nothing is left beside it.
            connection.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
            const int version = connection.userVersion();
            // The target path and the key are bound as parameters rather than spliced into the SQL
            // text.
            connection.execute(QStringLiteral("ATTACH DATABASE ? AS encrypted KEY ?"), {target, key});
            // The attached database gets the current format's settings before sqlcipher_export
            // writes into it.
            for (const QString &pragma :
                 SqlCipherKeying::attachedFormat(QStringLiteral("encrypted"), SqlCipherFormat::kCurrent))
                connection.execute(pragma);
            connection.query(QStringLiteral("SELECT sqlcipher_export('encrypted')"));
            connection.execute(QStringLiteral("PRAGMA encrypted.user_version = %1").arg(version));
            connection.execute(QStringLiteral("DETACH DATABASE encrypted"));
        });
        co_await exportJob;
    } catch (...) {
        exportFailure = std::current_exception();
    }
    // The plain connection is closed on both paths, so the file is released before the rename or
    // the restore touches it.
    co_await plain->close();
    if (exportFailure)
        std::rethrow_exception(exportFailure);
}

void SqlCipherDatabaseService::putBackAfterFailedConversion(const QString &path, const QStringList &present,
                                                            std::exception_ptr failure)
{
    try {
        // Rethrown only to read its message; an exception not derived from std::exception is
        // logged by no line.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("SqlCipherDatabaseService: encrypting the database failed, restoring it: ") +
                        describe(error));
    } catch (...) {
    }
    // Put back exactly the files that were there: the copies are renamed over whatever the
    // attempt left, and companions it made are removed.
    const QString backup = path + kBackupSuffix;
    removeFile(path + kTargetSuffix);
    for (const QString &suffix : companionSuffixes()) {
        if (present.contains(suffix)) {
            if (!renameFile(backup + suffix, path + suffix))
                DebugLog::write(QStringLiteral("SqlCipherDatabaseService: could not put back ") + suffix +
                                QStringLiteral("; the copy stays beside the database"));
        } else if (!suffix.isEmpty()) {
            // For example, with present = {"", "-wal"}, the main file and "-wal" are renamed back,
            // while "-shm" and "-journal" are removed.
            removeFile(path + suffix);
        }
    }
}
