#include "features/vault/VaultScreenModel.h"

#include "services/vault/DatabaseDamagedError.h"

#include "core/DebugLog.h"
#include "features/vault/VaultItemSource.h"
#include "features/vault/VaultTemplateMatch.h"
#include "models/TemplateRepository.h"
#include "state/TextStateHolder.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

namespace {

const QString kAllItems = QStringLiteral("All Items");

} // namespace

VaultScreenModel::VaultScreenModel(VaultItemSource &source, TextStateHolder &filter, TextStateHolder &sort,
                                   QObject *parent)
    : QObject(parent), m_source(source), m_filter(filter), m_sort(sort)
{
    connect(&m_filter, &TextStateHolder::stateChanged, this, &VaultScreenModel::rebuildRows);
    connect(&m_sort, &TextStateHolder::stateChanged, this, &VaultScreenModel::rebuildRows);
}

QCoro::Task<void> VaultScreenModel::load()
{
    QPointer<VaultScreenModel> self(this);
    const quint64 generation = ++m_generation;
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A catalogue that cannot be read must not keep the vault closed: the list then shows
    // initial letters and preset icons instead of logos.
    try {
        co_await TemplateRepository::ensureLoaded();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("VaultScreen: template catalogue unavailable: ") +
                        QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    bool failed = false;
    bool missing = false;
    bool damaged = false;
    QList<VaultListEntry> entries;
    try {
        entries = co_await m_source.loadEntries(VaultTemplateMatch::ofLoadedCatalogue());
        if (self)
            DebugLog::write(QStringLiteral("VaultScreen: loaded %1 raw items in %2ms")
                                .arg(entries.size())
                                .arg(stopwatch.elapsed()));
    } catch (const DatabaseDamagedError &error) {
        failed = missing = damaged = true;
        DebugLog::write(QStringLiteral("VaultScreen: _loadItems failed: ") + QString::fromUtf8(error.what()));
    } catch (const DatabaseMissingError &error) {
        failed = missing = true;
        DebugLog::write(QStringLiteral("VaultScreen: _loadItems failed: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        failed = true;
        DebugLog::write(QStringLiteral("VaultScreen: _loadItems failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // Only the newest load speaks; an older one that ends late is dropped.
    if (generation != m_generation)
        co_return;
    m_databaseMissing = missing;
    m_databaseDamaged = damaged;
    if (missing)
        setEntries({}); // the file they came from is gone or cannot be read
    if (failed) {
        m_loadFailed = true;
    } else {
        // Stable, so items of equal keys keep the store's order. The store lists them in this
        // order already: then they are left as they are.
        const auto byKey = [](const VaultListEntry &a, const VaultListEntry &b) { return a.sortKey < b.sortKey; };
        if (!std::is_sorted(entries.begin(), entries.end(), byKey))
            std::stable_sort(entries.begin(), entries.end(), byKey);
        setEntries(std::move(entries));
        m_loadFailed = false;
    }
    m_isLoading = false;
    m_matchesValid = false;
    rebuildRows();
    emit stateChanged();
    DebugLog::write(QStringLiteral("VaultScreen: _loadItems completed in %1ms").arg(stopwatch.elapsed()));
}

void VaultScreenModel::setEntries(QList<VaultListEntry> entries)
{
    m_entries = std::move(entries);
    // Views of the entries' own keys: their texts are not copied, and stay while the entries do.
    m_sortKeys.clear();
    m_sortKeys.reserve(m_entries.size());
    for (const VaultListEntry &entry : std::as_const(m_entries))
        m_sortKeys << QStringView(entry.sortKey);
}

void VaultScreenModel::startNewStore()
{
    m_source.allowNewStore();
    retry();
}

void VaultScreenModel::retry()
{
    m_isLoading = true;
    m_loadFailed = false;
    emit stateChanged();
    load();
}

const VaultListEntry *VaultScreenModel::entry(const QString &id) const
{
    for (const VaultListEntry &entry : m_entries)
        if (entry.item.id == id)
            return &entry;
    return nullptr;
}

void VaultScreenModel::openSearch()
{
    if (m_isSearching)
        return;
    m_isSearching = true;
    emit stateChanged();
}

void VaultScreenModel::closeSearch()
{
    if (!m_isSearching && m_searchQuery.isEmpty())
        return;
    m_isSearching = false;
    m_searchQuery.clear();
    rebuildRows();
    emit stateChanged();
}

void VaultScreenModel::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    rebuildRows();
}

QString VaultScreenModel::filter() const
{
    return m_filter.state();
}

QString VaultScreenModel::sort() const
{
    return m_sort.state();
}

VaultScreenModel::Body VaultScreenModel::body() const
{
    if (m_isLoading)
        return Body::loading;
    if (m_databaseDamaged)
        return Body::databaseDamaged;
    if (m_databaseMissing)
        return Body::databaseMissing;
    if (m_loadFailed && m_entries.isEmpty())
        return Body::loadError;
    if (m_entries.isEmpty())
        return Body::empty;
    if (m_visible.isEmpty())
        return Body::noResults;
    return Body::list;
}

void VaultScreenModel::rebuildRows()
{
    const QString &tag = m_filter.state();
    const bool allTags = tag == kAllItems;
    // The query is not trimmed; titles were lower-cased once per load.
    const QString query = m_searchQuery.toLower();
    // A query that holds the last one (a keystroke that types on) matches only among the last
    // matches: a title that holds the longer text holds the shorter.
    const bool narrowing = m_matchesValid && tag == m_matchedTag && query.contains(m_matchedQuery);
    QVector<int> matches;
    if (narrowing) {
        matches.reserve(m_matches.size());
        for (const int i : std::as_const(m_matches))
            if (m_sortKeys[i].contains(query))
                matches << i;
    } else {
        matches.reserve(m_entries.size());
        for (int i = 0; i < m_entries.size(); ++i) {
            if (!allTags && m_entries.at(i).tag != tag)
                continue;
            // The keys sit side by side, apart from the entries: a keystroke walks only them.
            if (!query.isEmpty() && !m_sortKeys[i].contains(query))
                continue;
            matches << i;
        }
    }
    m_matches = matches;
    m_matchedQuery = query;
    m_matchedTag = tag;
    m_matchesValid = true;
    // The entries are kept in ascending order; any other sort value is descending.
    if (m_sort.state() != QLatin1String("title_asc"))
        std::reverse(matches.begin(), matches.end());
    m_visible = std::move(matches);
    emit rowsChanged();
}
