/*
 * Writes a batch of rows so that each id ends up holding the last row given for it, by deleting
 * every id in the batch and then inserting one kept row per id; it also turns NULL column values
 * into empty text.
 */
#include "services/vault/VaultItemTable.h"

#include "core/sql/SqlConnection.h"

#include <QSet>
#include <algorithm>

namespace VaultItemTable {

void replaceRows(SqlConnection &connection, const QList<QVariantList> &rows)
{
    QList<QVariantList> ids;
    QList<QVariantList> kept;
    ids.reserve(rows.size());
    kept.reserve(rows.size());
    QSet<QString> seen;
    // Walking from the end makes each id's first sighting its last row. For example,
    // (a,1),(b,2),(a,3) keeps (a,3) and (b,2), and after the reverse below they are inserted as
    // (b,2),(a,3).
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        const QString id = row->value(0).toString();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        ids << QVariantList{row->value(0)};
        kept << *row;
    }
    // Kept in the order of each id's last row, as the replacing inserts left them.
    std::reverse(kept.begin(), kept.end());
    // The deletes run first, so the plain inserts meet no existing row of their ids.
    connection.executeMany(kDeleteRowById, ids);
    connection.executeMany(QStringLiteral("INSERT INTO VaultItems (id, encrypted_payload) VALUES (?, ?)"), kept);
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace VaultItemTable
