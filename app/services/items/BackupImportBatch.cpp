#include "services/items/BackupImportBatch.h"

#include "core/JsonTreeBuilder.h"
#include "core/crypto/SecureBytes.h"
#include "services/items/BackupFileFormat.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"

#include <QList>

using json = nlohmann::ordered_json;

BackupImportBatch::~BackupImportBatch()
{
    for (Entry &entry : m_entries)
        BackupFileFormat::wipe(entry.plain);
}

void BackupImportBatch::add(VaultItem item, std::string &&plainPayload, std::optional<json> &&metadata)
{
    const bool encrypt = metadata.has_value();
    Entry entry{std::move(item), encrypt ? std::move(plainPayload) : std::string(), std::move(metadata)};
    // The entry added last is compared first: a file that repeats an id mostly repeats it
    // in a row, and a comparison costs a fraction of the hash.
    std::optional<std::size_t> existing;
    if (m_lastAdded < m_entries.size() && m_entries[m_lastAdded].item.id == entry.item.id) {
        existing = m_lastAdded;
    } else if (const auto found = m_indexById.constFind(entry.item.id); found != m_indexById.constEnd()) {
        existing = *found;
    }
    if (existing) {
        BackupFileFormat::wipe(m_entries[*existing].plain);
        m_entries[*existing] = std::move(entry);
        m_lastAdded = *existing;
        return;
    }
    m_indexById.insert(entry.item.id, m_entries.size());
    m_lastAdded = m_entries.size();
    m_entries.push_back(std::move(entry));
    if (m_entries.size() >= kMaxItems)
        flush();
}

void BackupImportBatch::flush()
{
    if (m_entries.empty())
        return;
    // Payloads this batch seals go to the store as the bytes of their cipher text; the
    // others keep the cipher text their item came with.
    QList<VaultItem> items;
    QList<DatabaseService::SealedRow> sealed;
    for (Entry &entry : m_entries) {
        if (entry.metadata)
            sealed.append({entry.item.id, seal(entry)});
        else
            items.append(std::move(entry.item));
    }
    m_entries.clear();
    m_indexById.clear();
    if (!items.isEmpty())
        m_write(std::move(items));
    if (!sealed.isEmpty())
        m_write.writeSealed(std::move(sealed));
}

QByteArray BackupImportBatch::seal(Entry &entry) const
{
    std::string folded;
    const BackupFileFormat::WipeOnExit wipeFolded{folded}, wipePlain{entry.plain};
    // Only the items that are written are weighed: a file that repeats one id costs one.
    if (entry.metadata->is_null())
        *entry.metadata = json::object(); // an empty payload's
    const bool fold = DatabaseService::foldMetadataInto(entry.item, *entry.metadata);
    if (fold) {
        std::optional<json> object =
            BoundedJson::parse(QByteArrayView(entry.plain.data(), qsizetype(entry.plain.size())));
        if (!object || !object->is_object())
            throw BackupFileFormat::FormatError("A backup item's payload is not a JSON object");
        DatabaseService::foldMetadataInto(entry.item, *object);
        folded = object->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    const std::string &text = fold ? folded : entry.plain;
    QByteArray cipherText =
        CipherText::sealBytesToBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())), m_key);
    return cipherText;
}
