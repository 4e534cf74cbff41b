/*
 * Keeps an item's fields as UTF-8 key/value pairs in insertion order, with a KeyPositionIndex
 * beside the vector that turns a key into its position. Every look-up goes through position, and
 * every change to the vector is passed on to the index, so the two must always change together.
 */
#include "models/ItemFieldList.h"

namespace {

std::string utf8Text(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

// A repeated key keeps its first place and ends with its last value, e.g. {a,1},{b,2},{a,3} gives
// a=3, b=2.
ItemFieldList::ItemFieldList(std::initializer_list<std::pair<QString, QString>> fields)
{
    for (const auto &[key, value] : fields)
        set(key, value);
}

std::size_t ItemFieldList::position(std::string_view key) const
{
    return m_index.find(key, m_entries.size(), [this](std::size_t i) { return std::string_view(m_entries[i].first); });
}

const std::string *ItemFieldList::find(std::string_view key) const
{
    const std::size_t at = position(key);
    return at == KeyPositionIndex::npos ? nullptr : &m_entries[at].second;
}

std::optional<QString> ItemFieldList::value(const QString &key) const
{
    const std::string *found = find(utf8Text(key));
    if (!found)
        return std::nullopt;
    return QString::fromUtf8(found->data(), qsizetype(found->size()));
}

void ItemFieldList::set(const QString &key, const QString &value)
{
    set(utf8Text(key), utf8Text(value));
}

void ItemFieldList::set(std::string key, std::string value)
{
    const std::size_t at = position(key);
    if (at != KeyPositionIndex::npos) {
        m_entries[at].second = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
    // The index hears of the new count only after the entry is appended, when its key reader can
    // already read the new key.
    m_index.added(m_entries.size(), [this](std::size_t i) { return std::string_view(m_entries[i].first); });
}

void ItemFieldList::clear()
{
    // Both are cleared together, since an index left behind would refer to entries that no longer
    // exist.
    m_entries.clear();
    m_index.clear();
}
