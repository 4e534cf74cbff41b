/*
 * Connects the backup file to the user. An export builds the file text through BackupExport and
 * hands its UTF-8 to the share sheet. An import reads the chosen file within the size limit and
 * passes its text and the password to BackupImport. createExportContent lets its failures
 * propagate, while exportVaultWithOutcome catches them, logs them and returns an outcome.
 */
#include "services/items/BackupService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/StrictText.h"
#include "platform/ShareSheet.h"
#include "services/items/BackupExport.h"
#include "services/items/BackupFileFormat.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

BackupService::BackupService(DatabaseService &database, ShareSheet *shareSheet)
    : m_database(database), m_shareSheet(shareSheet)
{
}

QCoro::Task<QString> BackupService::createExportContent(QString password)
{
    co_return co_await BackupExport(m_database).fileContent(std::move(password));
}

QCoro::Task<BackupExportOutcome> BackupService::exportVaultWithOutcome(QString password, QRect anchor)
{
    try {
        // A null share sheet throws into the catch below, so the export ends as failed with a log
        // line rather than dereferencing null.
        if (!m_shareSheet)
            throw std::logic_error("No share sheet to export with");
        const QString content = co_await createExportContent(std::move(password));
        const ShareOutcome outcome = co_await m_shareSheet->shareFile(
            content.toUtf8(), QString::fromLatin1(kSuggestedFileName), QString::fromLatin1(kShareText), anchor);
        // Only a cancel is told apart; every other share outcome counts as exported.
        if (outcome == ShareOutcome::cancelled) {
            DebugLog::write(QStringLiteral("Export: cancelled"));
            co_return BackupExportOutcome::cancelled;
        }
        co_return BackupExportOutcome::exported;
    } catch (...) {
        DebugLog::write(QStringLiteral("Export error: ") + describe(std::current_exception()));
    }
    // Reached only through the catch: any exception, from a locked vault to the share sheet,
    // becomes failed once its description is logged.
    co_return BackupExportOutcome::failed;
}

QCoro::Task<BackupImportOutcome> BackupService::importVaultWithOutcome(QString content, QString password)
{
    co_return co_await BackupImport(m_database).fromContent(std::move(content), std::move(password));
}

std::optional<QString> BackupService::readImportFile(const QString &path)
{
    constexpr qint64 kMaxFileBytes = BackupFileFormat::kMaxFileBytes;
    QFile file(path);
    // The size is checked before opening, so an oversized file is refused without reading any of
    // it; a missing file reports size 0 here and fails at open instead.
    if (QFileInfo(path).size() > kMaxFileBytes) {
        DebugLog::write(QStringLiteral("Import error: the backup file is larger than 64 MiB"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLog::write(QStringLiteral("Import error: ") + file.errorString());
        return std::nullopt;
    }
    // Read at most one byte past the limit, in case the file grew since.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // For example, a file of exactly 64 MiB reads 67108864 bytes and passes, while one that grew
    // past the check reads 67108865 and is refused.
    if (bytes.size() > kMaxFileBytes) {
        DebugLog::write(QStringLiteral("Import error: the backup file is larger than 64 MiB"));
        return std::nullopt;
    }
    // An empty result from StrictText is returned as it stands, after the log line.
    auto text = StrictText::fromUtf8(bytes);
    if (!text)
        DebugLog::write(QStringLiteral("Import error: the backup file is not UTF-8"));
    return text;
}
