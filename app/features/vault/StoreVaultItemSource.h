#pragma once

#include "features/vault/VaultItemSource.h"

#include <QHash>

class DatabaseService;

// The vault list's items from the encrypted item store.
class StoreVaultItemSource final : public VaultItemSource {
public:
    explicit StoreVaultItemSource(DatabaseService &store) : m_store(store) {}

    // What a card shows of the payload is read on the listing's reader threads, row by row.
    QCoro::Task<QList<VaultListEntry>> loadEntries(VaultTemplateMatch templates) override;
    QCoro::Task<std::optional<VaultItem>> readItem(QString id) override;
    QCoro::Task<nlohmann::ordered_json> decryptPayload(VaultItem item) override;
    // Decrypts and reads only the members the secret is taken from, member by member on a
    // worker thread: no tree of the payload is built.
    QCoro::Task<QString> secretToCopy(VaultItem item) override;
    // Decrypts and reads only the credential members, on a worker thread; the items that carry no
    // payload in one listing of the store.
    QCoro::Task<QList<std::optional<VaultPayloadFacts::Credentials>>> readCredentials(QList<VaultItem> items) override;
    QCoro::Task<void> deleteItem(QString id) override;
    void allowNewStore() override;

private:
    using Credentials = std::optional<VaultPayloadFacts::Credentials>;
    // The credentials of every stored item that is not deleted, by id, read by the store's listing.
    QCoro::Task<QHash<QString, Credentials>> readStoredCredentials();

    DatabaseService &m_store;
};
