#pragma once

#include "core/JsonMemberSplice.h"
#include "models/VaultItem.h"
#include "services/vault/CipherText.h"
#include "services/vault/DatabaseService.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class SecureBytes;

// The items of one import waiting for their write. An item already waiting under the same id
// is replaced in place: the store keeps the last of duplicates either way, and a file that
// repeats one id is then no more work to write than one item per batch. The payloads get the
// item's metadata folded in and are encrypted when the batch is written, once each, so a
// replaced one costs nothing and the store has nothing left to fold.
class BackupImportBatch {
public:
    // How many items an import writes at a time, all batches in one store transaction.
    static constexpr int kMaxItems = 512;

    BackupImportBatch(const SecureBytes &key, const DatabaseService::BatchWriter &write) : m_key(key), m_write(write) {}
    ~BackupImportBatch();

    // `plainPayload` (a JSON object) is the payload to encrypt when the file holds payloads in
    // the clear, `metadata` where its members that hold the item's metadata stand; otherwise
    // (no `metadata`) the item keeps its own.
    void add(VaultItem item, std::string &&plainPayload, std::optional<BoundedJson::MemberPlaces> &&metadata);
    void flush();

private:
    struct Entry {
        VaultItem item;
        std::string plain;
        std::optional<BoundedJson::MemberPlaces> metadata;
    };

    // The payload as the store keeps it, encrypted with the data key: the text as it came when
    // it already holds the item's metadata, else that text with the metadata spliced in (every
    // other value keeps its bytes). The clear texts are wiped and freed before the cipher text
    // is encoded.
    QByteArray seal(Entry &entry);

    const SecureBytes &m_key;
    // Keyed on the first payload sealed, then for every batch of the import.
    std::optional<CipherText::BatchSealer> m_sealer;
    const DatabaseService::BatchWriter &m_write;
    std::vector<Entry> m_entries;
    QHash<QString, std::size_t> m_indexById;
    std::size_t m_lastAdded = 0;
};
