#pragma once

#include <QCoroTask>
#include <QString>
#include <string>

class DatabaseService;
class SecureBytes;

// Makes the backup file of a vault: every item that is not deleted, with its payload in the
// clear, sealed under a key derived from the file's password (BackupFileFormat).
class BackupExport {
public:
    explicit BackupExport(DatabaseService &database) : m_database(database) {}

    // The file text. Throws on any failure (locked vault, a payload that does not decrypt).
    QCoro::Task<QString> fileContent(QString password);

private:
    // The inner object of the items, in the store's order. Throws on any failure, with every
    // entry's clear text wiped.
    QCoro::Task<std::string> innerText();
    // The file text of the inner text sealed under the file key; the inner text is wiped once
    // sealed.
    static QString sealed(const SecureBytes &fileKey, const SecureBytes &salt, std::string &inner);

    DatabaseService &m_database;
};
