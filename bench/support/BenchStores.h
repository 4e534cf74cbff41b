/*
 * Keeps keychain entries in a plain QMap, each coroutine finishing without suspending, while the
 * preferences store remembers nothing: every getter answers nullopt and every setter is dropped.
 */
#pragma once

#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

#include <QMap>

// Minimal in-memory keychain and preferences for benchmarks.
class BenchSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // A missing key yields nullopt rather than an empty string, so absent and empty values
        // stay distinct.
        const auto it = entries.constFind(key);
        if (it == entries.constEnd())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        entries.remove(key);
        co_return;
    }
    QMap<QString, QString> entries;
};

class BenchPreferences final : public PreferencesStore {
public:
    // Whatever was set before, each lookup answers as if nothing had ever been stored.
    std::optional<QString> getString(const QString &) const override { return std::nullopt; }
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString &) const override { return std::nullopt; }
    void setString(const QString &, const QString &) override {}
    void setBool(const QString &, bool) override {}
    void setInt(const QString &, qint64) override {}
    void remove(const QString &) override {}
};
