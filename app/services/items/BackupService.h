#pragma once

#include "services/items/BackupImport.h"

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <optional>

class DatabaseService;
class ShareSheet;

// How an export ended: the file written, the save dialog closed by the user, or a failure.
enum class BackupExportOutcome { exported, cancelled, failed };

// The password-protected backup file of the vault (BackupFileFormat): made by BackupExport and
// offered for saving through the share sheet, read from the file the user chose and merged into
// the store by BackupImport.
class BackupService {
public:
    static constexpr const char *kSuggestedFileName = "drennvale_backup.json";
    static constexpr const char *kShareText = "Drennvale Vault Backup";

    // The share sheet may be null for callers that only make or read file texts.
    explicit BackupService(DatabaseService &database, ShareSheet *shareSheet = nullptr);

    // The file text of every item that is not deleted. Throws on any failure (locked vault,
    // a payload that does not decrypt).
    QCoro::Task<QString> createExportContent(QString password);
    // Offers the file for saving where the user chooses, telling a cancel apart from a failure,
    // so that a cancel is never reported as either a success or an error.
    QCoro::Task<BackupExportOutcome> exportVaultWithOutcome(QString password, QRect anchor);
    // Merges a file's items into the store: newer-or-equal file items win. The file's shape is
    // checked first, then each item is checked as it is read and written in batches inside
    // one store transaction that any failure rolls back, so a bad file changes nothing. Refused
    // on any failure, also when every item was unreadable; a write failure of the vault's file
    // (a missing database file included) is told apart.
    QCoro::Task<BackupImportOutcome> importVaultWithOutcome(QString content, QString password);

    // The text of a file chosen for import; none (and a log line) when it is over 64 MiB, not
    // readable or not UTF-8.
    static std::optional<QString> readImportFile(const QString &path);

private:
    DatabaseService &m_database;
    ShareSheet *m_shareSheet;
};
