#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class DatabaseService;
class SecureBytes;
namespace BackupFileFormat {
struct Outer;
}

// How an import ended: written, refused (a wrong password or a file that is not a backup), or
// the file was right but the vault's own file could not be written.
enum class BackupImportOutcome { imported, refused, writeFailed };

// Merges a backup file's items into the store (BackupFileFormat): newer-or-equal file items win.
// In order: the outer object is read, the file key derived while the stored items' change times
// are read, the contents decrypted and their version checked, then each item checked as it is
// read and written in batches inside one store transaction that any failure rolls back, so a bad
// file changes nothing; last the tally is logged.
class BackupImport {
public:
    explicit BackupImport(DatabaseService &database) : m_database(database) {}

    QCoro::Task<BackupImportOutcome> fromContent(QString content, QString password);

    // What the import carries from one step to the next; the items' pass runs on the store's
    // worker, so everything it touches is its own.
    struct Pass;

private:
    // The file key, derived on its worker while the stored items' change times are read into
    // the pass.
    QCoro::Task<SecureBytes> fileKeyBesideLocalTimes(const BackupFileFormat::Outer &outer, const QString &password,
                                                     Pass &pass);
    // Decrypts the contents into the pass (a wrong password or a damaged file fails here), frees
    // the outer cipher text and reads the contents' version, checking their whole text. False
    // (and a log line) for a version this program does not read.
    static bool openContents(const SecureBytes &fileKey, BackupFileFormat::Outer &outer, Pass &pass);
    // Reads, checks and writes the items in batches in one store transaction.
    QCoro::Task<void> writeItems(std::shared_ptr<Pass> pass);
    // The log line of the tally, and the outcome it makes.
    static BackupImportOutcome tallied(const Pass &pass);

    DatabaseService &m_database;
};
