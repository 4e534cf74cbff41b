#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class SqlConnection;

// The store's one table, VaultItems (id, encrypted_payload), and what the store's parts share
// of it.
namespace VaultItemTable {

inline const QString kSelectAllRows = QStringLiteral("SELECT id, encrypted_payload FROM VaultItems");
inline const QString kSelectRowById = QStringLiteral("SELECT id, encrypted_payload FROM VaultItems WHERE id = ?");
inline const QString kDeleteRowById = QStringLiteral("DELETE FROM VaultItems WHERE id = ?");

// Writes many (id, payload) rows, each replacing the row of its id; a later row of one id wins.
// Done as deletes and plain inserts rather than one INSERT OR REPLACE a row: a replacing insert
// may have to undo half of itself, so SQLite copies every page it touches into a statement
// journal, and SQLCipher encrypts each copy; that made a bulk write of small rows some twenty
// times slower. Callers run this inside a transaction, which undoes all of it on failure.
void replaceRows(SqlConnection &connection, const QList<QVariantList> &rows);

// A column's text; an empty text for NULL.
QString textOf(const QVariant &value);

} // namespace VaultItemTable
