#pragma once

#include "features/vault/VaultItemSource.h"
#include "services/vault/DatabaseDamagedError.h"

#include <QHash>
#include <nlohmann/json.hpp>
#include <stdexcept>

// The vault list's items in memory: entries with their payloads by id; deletes can be made
// to fail.
class MemoryVaultItemSource final : public VaultItemSource {
public:
    QList<VaultListEntry> entries;
    QHash<QString, nlohmann::ordered_json> payloads;
    bool failDeletes = false;
    // The store's file is gone: loads raise as the real store does, until a new one is allowed.
    bool storeMissing = false;
    // The store's file is damaged: as missing, with the error of a damaged file.
    bool storeDamaged = false;
    int newStoresAllowed = 0;
    int loads = 0;
    int itemReads = 0;
    QStringList deleted;

    // Adds an item with a login payload.
    void add(const QString &id, const QString &title, const QString &tag = QStringLiteral("General"),
             const QString &categoryType = QStringLiteral("credential"), const QString &username = {},
             const QString &password = {}, bool passkey = false)
    {
        VaultListEntry entry;
        entry.item.id = id;
        entry.item.title = title;
        entry.item.categoryType = categoryType;
        entry.item.updatedAt = entry.item.createdAt = 1'760'000'000'000;
        entry.sortKey = title.toLower();
        entry.tag = tag;
        entry.hasPasskey = passkey;
        entries << entry;
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["tag"] = tag.toStdString();
        if (!username.isEmpty())
            payload["username"] = username.toStdString();
        if (!password.isEmpty())
            payload["password"] = password.toStdString();
        payloads.insert(id, payload);
    }

    QCoro::Task<QList<VaultListEntry>> loadEntries(VaultTemplateMatch templates) override
    {
        ++loads;
        if (storeMissing && storeDamaged)
            throw DatabaseDamagedError();
        if (storeMissing)
            throw DatabaseMissingError();
        // A copy: GCC 12 moves from a member named in co_return, which would empty the source.
        QList<VaultListEntry> copy = entries;
        for (VaultListEntry &entry : copy)
            entry.templateId = templates.templateIdOf(entry.item, entry.sortKey);
        co_return copy;
    }
    void allowNewStore() override
    {
        ++newStoresAllowed;
        if (storeMissing)
            entries.clear();
        storeMissing = storeDamaged = false;
    }
    // The entry's item: the payloads are kept by id beside it.
    QCoro::Task<std::optional<VaultItem>> readItem(QString id) override
    {
        ++itemReads;
        for (const VaultListEntry &entry : entries)
            if (entry.item.id == id)
                co_return entry.item;
        co_return std::nullopt;
    }
    QCoro::Task<nlohmann::ordered_json> decryptPayload(VaultItem item) override
    {
        co_return payloads.value(item.id, nlohmann::ordered_json::object());
    }
    QCoro::Task<void> deleteItem(QString id) override
    {
        if (failDeletes)
            throw std::runtime_error("the database is locked");
        deleted << id;
        entries.removeIf([&id](const VaultListEntry &e) { return e.item.id == id; });
        co_return;
    }
};
