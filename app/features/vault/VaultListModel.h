#pragma once

#include <QAbstractListModel>

class VaultScreenModel;

// The visible rows of the vault list for a view: one row per shown entry, the entry's index
// under Qt::UserRole. Rows are never widgets; the delegate paints them.
class VaultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int EntryIndexRole = Qt::UserRole;

    explicit VaultListModel(VaultScreenModel &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    VaultScreenModel &m_state;
};
