#pragma once

#include <QCoroTask>
#include <QRect>
#include <QString>
#include <optional>

class DatabaseService;
class ShareSheet;

// The password-protected backup file: the whole vault with its payloads decrypted, encrypted
// under a key derived from a password of the user's choosing, so that any installation can
// import it under its own data key.
//
// Outer object: {"version":3,"kdf_iterations":N,"salt","nonce","mac","ciphertext"} (base64),
// AES-256-GCM under PBKDF2-HMAC-SHA256 of the password. Inner: {"version":3,"items":[...]}.
// How an export ended: the file written, the save dialog closed by the user, or a failure.
enum class BackupExportOutcome { exported, cancelled, failed };
// How an import ended: written, refused (a wrong password or a file that is not a backup), or
// the file was right but the vault's own file could not be written.
enum class BackupImportOutcome { imported, refused, writeFailed };

class BackupService {
public:
    static constexpr int kVersion = 3;
    static constexpr int kExportIterations = 600000;
    static constexpr int kDefaultImportIterations = 100000;
    static constexpr int kMinIterations = 100000;
    static constexpr int kMaxIterations = 10000000;
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
    // How many items an import writes at a time, all batches in one store transaction.
    static constexpr int kImportBatchItems = 512;
    static constexpr const char *kSuggestedFileName = "drennvale_backup.json";
    static constexpr const char *kShareText = "Drennvale Vault Backup";

    // The share sheet may be null for callers that only make or read file texts.
    explicit BackupService(DatabaseService &database, ShareSheet *shareSheet = nullptr);

    // The file text of every item that is not deleted. Throws on any failure (locked vault,
    // a payload that does not decrypt).
    QCoro::Task<QString> createExportContent(QString password);
    // Offers the file for saving where the user chooses. False when anything failed or the user
    // cancelled; true only once the file was written.
    QCoro::Task<bool> exportVault(QString password, QRect anchor);
    // The same, telling a cancel apart from a failure, so that a cancel is never reported as
    // either a success or an error.
    QCoro::Task<BackupExportOutcome> exportVaultWithOutcome(QString password, QRect anchor);
    // Merges a file's items into the store: newer-or-equal file items win. The file's shape is
    // checked first, then each item is checked as it is read and written in batches inside
    // one store transaction that any failure rolls back, so a bad file changes nothing. False
    // on any failure, also when every item was unreadable.
    QCoro::Task<bool> importVaultFromContent(QString content, QString password);
    // The same, telling a write failure of the vault's file (a missing database file included)
    // apart from a refused file.
    QCoro::Task<BackupImportOutcome> importVaultWithOutcome(QString content, QString password);

    // The text of a file chosen for import; none (and a log line) when it is over 64 MiB, not
    // readable or not UTF-8.
    static std::optional<QString> readImportFile(const QString &path);

private:
    DatabaseService &m_database;
    ShareSheet *m_shareSheet;
};
