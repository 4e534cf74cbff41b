#pragma once

#include "features/vault/VaultListEntry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

class TextStateHolder;
class VaultItemSource;

// The vault list's state apart from its widgets: the loaded entries, loading and failure,
// the search, and the visible rows under the tag filter and sort order of the shared holders.
class VaultScreenModel : public QObject {
    Q_OBJECT
public:
    // databaseMissing: the store's file is gone (or cut shorter than a page) while the keychain
    // holds this vault's keys; databaseDamaged: the file is there, but damaged.
    enum class Body { loading, loadError, empty, noResults, list, databaseMissing, databaseDamaged };

    VaultScreenModel(VaultItemSource &source, TextStateHolder &filter, TextStateHolder &sort,
                     QObject *parent = nullptr);

    // Starts a load. Loads may overlap: each has a number, and only the newest one started
    // sets the list or the failure, so a slow older load never brings back what a newer one
    // no longer holds. Completes when this load is over.
    QCoro::Task<void> load();
    // The error view's retry: shows the progress indicator again, then loads.
    void retry();
    // The user's word that the vault starts anew (empty, or filled by a restore): the store may
    // make a new file, and the list loads again.
    void startNewStore();

    bool isLoading() const { return m_isLoading; }
    bool loadFailed() const { return m_loadFailed; }
    const QList<VaultListEntry> &entries() const { return m_entries; }
    // The entry with this id, or none.
    const VaultListEntry *entry(const QString &id) const;

    bool isSearching() const { return m_isSearching; }
    const QString &searchQuery() const { return m_searchQuery; }
    // Opening an open search keeps its query; closing empties it.
    void openSearch();
    void closeSearch();
    void setSearchQuery(const QString &query);

    QString filter() const;
    QString sort() const;
    // Indices into entries() of the rows shown, in display order.
    const QVector<int> &visibleRows() const { return m_visible; }
    Body body() const;

signals:
    // Loading, failure or search state changed.
    void stateChanged();
    // The visible rows changed.
    void rowsChanged();

private:
    // The only place m_entries changes: the key views follow it.
    void setEntries(QList<VaultListEntry> entries);
    void rebuildRows();

    VaultItemSource &m_source;
    TextStateHolder &m_filter;
    TextStateHolder &m_sort;
    bool m_isLoading = true;
    bool m_databaseMissing = false;
    bool m_databaseDamaged = false;
    bool m_loadFailed = false;
    bool m_isSearching = false;
    QString m_searchQuery;
    QList<VaultListEntry> m_entries; // sorted by sortKey, ascending
    QList<QStringView> m_sortKeys;   // views of m_entries' sort keys, in the same order
    QVector<int> m_visible;
    // The entries the last query and tag matched, in the entries' order: where a longer query
    // looks.
    QVector<int> m_matches;
    QString m_matchedQuery;
    QString m_matchedTag;
    bool m_matchesValid = false;
    quint64 m_generation = 0;
};
