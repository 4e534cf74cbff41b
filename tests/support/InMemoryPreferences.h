/*
 * Implements PreferencesStore over a QMap of QVariants; getters answer only keys stored with the
 * matching type, and values() exposes the map so a test can check what was saved or confirm that a
 * failed write changed nothing.
 */
#pragma once

#include "platform/PreferencesStore.h"

#include <QMap>
#include <QVariant>

// Preferences in memory; failWrites makes every setter and remove() throw.
class InMemoryPreferences final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;

    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;

    void setFailWrites(bool fail) { m_failWrites = fail; }
    const QMap<QString, QVariant> &values() const { return m_values; }

private:
    void store(const QString &key, const QVariant &value);

    QMap<QString, QVariant> m_values;
    bool m_failWrites = false;
};
