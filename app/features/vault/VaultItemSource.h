#pragma once

#include "features/vault/VaultListEntry.h"
#include "features/vault/VaultPayloadFacts.h"
#include "features/vault/VaultTemplateMatch.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The items as the vault list reads and changes them.
class VaultItemSource {
public:
    virtual ~VaultItemSource() = default;
    // Every item that is not deleted, in title order, with its tag and passkey flag read from
    // its payload (one decryption per item) and the template `templates` finds for it. An item
    // whose payload cannot be read keeps the tag "General" and no passkey. The entries' items
    // may carry no payload: what a card shows is all they hold, and readItem gives the rest.
    // Throws when the store cannot be read.
    virtual QCoro::Task<QList<VaultListEntry>> loadEntries(VaultTemplateMatch templates) = 0;
    // The item as stored, its payload included: for what needs more than a card shows (the
    // editor, copy, share). Nothing when the store no longer holds it, holds it deleted, or
    // cannot read it. Throws when the store cannot be read at all.
    virtual QCoro::Task<std::optional<VaultItem>> readItem(QString id) = 0;
    // The decrypted payload as an object: empty for an empty or non-object payload. Throws when
    // it cannot be decrypted.
    virtual QCoro::Task<nlohmann::ordered_json> decryptPayload(VaultItem item) = 0;
    // The secret the copy action puts on the clipboard (VaultPayloadFacts::extractPasswordOrSecret
    // of the payload). Throws when the payload cannot be decrypted. This form reads the whole
    // payload; a store may read only the members the secret is taken from.
    virtual QCoro::Task<QString> secretToCopy(VaultItem item);
    // Per item, in order, the username and password the health report judges; none for an
    // item whose payload cannot be read or whose credentials are not texts. An item that carries
    // no payload (an entry's) is read as stored, and is none when the store no longer holds it.
    // This form reads item by item; a store may read them all at once, away from the window's
    // thread.
    virtual QCoro::Task<QList<std::optional<VaultPayloadFacts::Credentials>>> readCredentials(QList<VaultItem> items);
    // Soft delete; throws when the deletion could not be written.
    virtual QCoro::Task<void> deleteItem(QString id) = 0;
    // After the store's file was found missing (loadEntries raised DatabaseMissingError): lets
    // the store make a new, empty file, on the user's word.
    virtual void allowNewStore() {}
};
