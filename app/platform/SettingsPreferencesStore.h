#pragma once

#include "platform/PreferencesStore.h"

#include <QSettings>
#include <memory>

// Preferences in a native INI file under the XDG config folder. Values are stored with their
// type, so a text "1" is never read back as a boolean. Only the owner may read the file.
class SettingsPreferencesStore final : public PreferencesStore {
public:
    SettingsPreferencesStore();
    // For tests and tools: a specific INI file.
    explicit SettingsPreferencesStore(const QString &iniPath);

    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;

    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void setInt(const QString &key, qint64 value) override;
    void remove(const QString &key) override;

private:
    // The folder owner-only (0700) and the file owner-only (0600).
    void keepPrivate() const;
    void store(const QString &key, const QVariant &value);
    void commit();

    std::unique_ptr<QSettings> m_settings;
};
