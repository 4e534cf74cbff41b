/*
 * Presents VaultScreenModel's visible rows to a Qt view as a flat list. Each row maps through
 * visibleRows to an index into entries. Any rowsChanged resets the whole model instead of sending
 * per-row signals.
 */
#include "features/vault/VaultListModel.h"

#include "features/vault/VaultScreenModel.h"

VaultListModel::VaultListModel(VaultScreenModel &state, QObject *parent) : QAbstractListModel(parent), m_state(state)
{
    // The row set changes as a whole (a filter, a search keystroke, a load): one reset.
    connect(&m_state, &VaultScreenModel::rowsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int VaultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_state.visibleRows().size());
}

QVariant VaultListModel::data(const QModelIndex &index, int role) const
{
    // A row past the visible set gives an empty value instead of indexing out of range.
    if (!index.isValid() || index.row() >= m_state.visibleRows().size())
        return {};
    // Maps a view row to an entry index: with visibleRows {5, 0, 7}, row 2 is entry 7, and
    // EntryIndexRole returns 7.
    const int entry = m_state.visibleRows()[index.row()];
    if (role == EntryIndexRole)
        return entry;
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_state.entries()[entry].item.title;
    return {};
}
