/*
 * Converts a database file written in an earlier SQLCipher format into the current one, working on
 * the SQL worker. convert tries each earlier format on the old file until one reads its schema. It
 * then exports the file into a sibling target in the current format, and proveAndSwapIn reopens
 * that target and compares its object and item counts with the old file's. Only when they match is
 * the target renamed over the original. The hook given at construction is called after each of the
 * four steps, in that order. Leftovers of a stopped run are removed first, so every run starts
 * from the untouched old file.
 */
#include "services/vault/DatabaseFormatConversion.h"

#include "core/DebugLog.h"
#include "core/OwnerOnlyFiles.h"
#include "core/sql/SqlConnection.h"
#include "core/sql/SqlError.h"
#include "core/sql/SqlWorker.h"
#include "services/vault/VaultStateError.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>

namespace {

const QString kConvertedSuffix = QStringLiteral(".converting");

// A file without a VaultItems table counts 0 items, so the proof compares only its schema objects.
FormatConversionCounts countsOfConvertedFile(SqlConnection &connection)
{
    FormatConversionCounts counts;
    counts.objects =
        connection.query(QStringLiteral("SELECT count(*) FROM sqlite_master")).value(0).value(0).toLongLong();
    const bool hasTable = connection
                              .query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                    "name = 'VaultItems'"))
                              .value(0)
                              .value(0)
                              .toLongLong() > 0;
    if (hasTable)
        counts.items =
            connection.query(QStringLiteral("SELECT count(*) FROM VaultItems")).value(0).value(0).toLongLong();
    return counts;
}

bool removeConversionLeftover(const QString &target)
{
    // Removes a target and its rollback journal left by a conversion that stopped before the
    // rename. A name that does not exist counts as removed, so a first run returns true.
    for (const QString &name : {target, target + QStringLiteral("-journal")}) {
        if (QFileInfo::exists(name) && !QFile::remove(name))
            return false;
    }
    return true;
}

} // namespace

QString DatabaseFormatConversion::targetPath(const QString &path)
{
    return path + kConvertedSuffix;
}

void DatabaseFormatConversion::reached(Step step) const
{
    if (m_afterStep)
        m_afterStep(step);
}

QCoro::Task<bool> DatabaseFormatConversion::convertIfEarlier(QString path, QString key) const
{
    // The job runs on the SQL worker, so it captures a copy of this object (hook included) and of
    // the arguments rather than this.
    const DatabaseFormatConversion self = *this;
    auto job = SqlJob<bool>([self, path, key] { return self.convert(path, key); });
    const bool converted = co_await job;
    if (converted)
        DebugLog::write(QStringLiteral("DatabaseService: a database of an earlier format was converted"));
    co_return converted;
}

bool DatabaseFormatConversion::convert(const QString &path, const QString &key) const
{
    const QString target = targetPath(path);
    if (!removeConversionLeftover(target))
        throw VaultStateError("A file of an earlier format conversion could not be removed");
    reached(Step::LeftoversCleared);

    // Formats are tried in list order. SQLITE_NOTADB (the primary code, hence the 0xff mask) means
    // this format does not read the file under this key, so the next one is tried. Any other error
    // ends the conversion with the old file untouched.
    for (const SqlCipherFormat &format : kEarlierSqlCipherFormats) {
        auto old = SqlConnection::open(path);
        old->key(key, format);
        FormatConversionCounts before;
        try {
            before = countsOfConvertedFile(*old);
        } catch (const SqlError &error) {
            if ((error.code() & 0xff) == SQLITE_NOTADB)
                continue;
            throw;
        }
        // The old connection is handed over; the export closes it.
        exportInCurrentFormat(std::move(old), target, key);
        reached(Step::Exported);
        proveAndSwapIn(path, target, key, before);
        return true;
    }
    // No earlier format reads the file: apart from removing leftovers, nothing was written.
    return false;
}

void DatabaseFormatConversion::exportInCurrentFormat(std::unique_ptr<SqlConnection> old, const QString &target,
                                                     const QString &key)
{
    // Folds a write-ahead log into the old file, so that none is left to be read as the new
    // file's own after the rename.
    old->query(QStringLiteral("PRAGMA journal_mode = DELETE"));
    const int version = old->userVersion();
    if (!OwnerOnlyFiles::makeFile(target))
        throw VaultStateError("The converted database could not be created");
    // The target is attached under the same key and given the current format's settings before
    // sqlcipher_export writes anything into it.
    old->execute(QStringLiteral("ATTACH DATABASE ? AS converted KEY ?"), {target, key});
    for (const QString &pragma :
         SqlCipherKeying::attachedFormat(QStringLiteral("converted"), SqlCipherFormat::kCurrent))
        old->execute(pragma);
    old->query(QStringLiteral("SELECT sqlcipher_export('converted')"));
    old->execute(QStringLiteral("PRAGMA converted.user_version = %1").arg(version));
    old->execute(QStringLiteral("DETACH DATABASE converted"));
    old->close();
}

void DatabaseFormatConversion::proveAndSwapIn(const QString &path, const QString &target, const QString &key,
                                              const FormatConversionCounts &before) const
{
    {
        auto converted = SqlConnection::open(target);
        converted->key(key, SqlCipherFormat::kCurrent);
        // Both counts must equal those read from the old file before the export. A mismatch throws
        // with the old file untouched, and the target is left for the next run's leftover removal.
        if (!(countsOfConvertedFile(*converted) == before))
            throw VaultStateError("The converted database does not hold what the old one did");
        converted->close();
    }
    reached(Step::Proven);

    // Replaces the old file atomically, as QFile::rename would not.
    if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
        throw VaultStateError("The converted database could not replace the old one");
    reached(Step::SwappedIn);
}
