/*
 * Keeps preferences as QVariants in a map; each getter returns a value only when the stored
 * variant has exactly the requested type, and every write goes through store(), which throws when
 * writes are set to fail.
 */
#include "support/InMemoryPreferences.h"

namespace {
template <typename T>
std::optional<T> typed(const QMap<QString, QVariant> &values, const QString &key, QMetaType::Type type)
{
    const auto it = values.constFind(key);
    // A type mismatch gives nullopt rather than a conversion, e.g. "true" stored by setString is
    // not seen by getBool.
    if (it == values.constEnd() || it->typeId() != type)
        return std::nullopt;
    return it->value<T>();
}
} // namespace

std::optional<QString> InMemoryPreferences::getString(const QString &key) const
{
    return typed<QString>(m_values, key, QMetaType::QString);
}

std::optional<bool> InMemoryPreferences::getBool(const QString &key) const
{
    return typed<bool>(m_values, key, QMetaType::Bool);
}

std::optional<qint64> InMemoryPreferences::getInt(const QString &key) const
{
    return typed<qint64>(m_values, key, QMetaType::LongLong);
}

void InMemoryPreferences::setString(const QString &key, const QString &value)
{
    store(key, value);
}

void InMemoryPreferences::setBool(const QString &key, bool value)
{
    store(key, value);
}

void InMemoryPreferences::setInt(const QString &key, qint64 value)
{
    // Wrapped explicitly as qint64 so the variant's type is LongLong, which getInt requires.
    store(key, QVariant::fromValue<qint64>(value));
}

void InMemoryPreferences::remove(const QString &key)
{
    if (m_failWrites)
        throw PreferencesError("Preferences could not be saved");
    m_values.remove(key);
}

void InMemoryPreferences::store(const QString &key, const QVariant &value)
{
    if (m_failWrites)
        throw PreferencesError("Preferences could not be saved");
    m_values.insert(key, value);
}
