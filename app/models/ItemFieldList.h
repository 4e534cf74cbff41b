#pragma once

#include "core/KeyPositionIndex.h"

#include <QList>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An item's fields by payload key, in order, each key once: the values of its category's and
// template's inputs and every further key a payload carried. Keys and values are kept as the
// payload's UTF-8, so that a field the form never shows costs what its text does and is written
// back without a conversion; a key is found in constant time however many fields there are.
class ItemFieldList {
public:
    using Entry = std::pair<std::string, std::string>;

    ItemFieldList() = default;
    ItemFieldList(std::initializer_list<std::pair<QString, QString>> fields);

    std::optional<QString> value(const QString &key) const;
    // The UTF-8 value under a UTF-8 key, or null.
    const std::string *find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Sets key's value, appending the key when it is new.
    void set(const QString &key, const QString &value);
    void set(std::string key, std::string value);

    const std::vector<Entry> &entries() const { return m_entries; }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    void reserve(qsizetype count) { m_entries.reserve(std::size_t(count)); }
    void clear();

    bool operator==(const ItemFieldList &other) const { return m_entries == other.m_entries; }

private:
    std::size_t position(std::string_view key) const;

    std::vector<Entry> m_entries;
    KeyPositionIndex m_index;
};
