#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

// A failure to persist a preference.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed key-value preferences (text, boolean, integer). A value of another type than asked for
// reads as absent. Setters and remove() throw PreferencesError when the value cannot be stored.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;

    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual void remove(const QString &key) = 0;
};
