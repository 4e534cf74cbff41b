#pragma once

#include "features/vault/VaultListEntry.h"
#include "features/vault/VaultPayloadFacts.h"

#include <QCoroTask>
#include <QList>
#include <nlohmann/json_fwd.hpp>

// The items as the vault list reads and changes them.
class VaultItemSource {
public:
    virtual ~VaultItemSource() = default;
    // Every item that is not deleted, in title order, with its tag and passkey flag read from
    // its payload (one decryption per item). An item whose payload cannot be read keeps the tag
    // "General" and no passkey. Throws when the store cannot be read.
    virtual QCoro::Task<QList<VaultListEntry>> loadEntries() = 0;
    // The decrypted payload as an object: empty for an empty or non-object payload. Throws when
    // it cannot be decrypted.
    virtual QCoro::Task<nlohmann::ordered_json> decryptPayload(VaultItem item) = 0;
    // The secret the copy action puts on the clipboard (VaultPayloadFacts::extractPasswordOrSecret
    // of the payload). Throws when the payload cannot be decrypted. This form reads the whole
    // payload; a store may read only the members the secret is taken from.
    virtual QCoro::Task<QString> secretToCopy(VaultItem item);
    // Per item, in order, the username and password the health report judges; none for an
    // item whose payload cannot be read or whose credentials are not texts. This form decrypts
    // item by item; a store may read them all at once, away from the window's thread.
    virtual QCoro::Task<QList<std::optional<VaultPayloadFacts::Credentials>>> readCredentials(QList<VaultItem> items);
    // Soft delete; throws when the deletion could not be written.
    virtual QCoro::Task<void> deleteItem(QString id) = 0;
    // After the store's file was found missing (loadEntries raised DatabaseMissingError): lets
    // the store make a new, empty file, on the user's word.
    virtual void allowNewStore() {}
};
