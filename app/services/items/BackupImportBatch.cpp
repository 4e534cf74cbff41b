#include "services/items/BackupImportBatch.h"

#include "core/crypto/SecureBytes.h"
#include "services/items/BackupFileFormat.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/PayloadMetadataFolding.h"

#include <QList>

BackupImportBatch::~BackupImportBatch()
{
    for (Entry &entry : m_entries)
        BackupFileFormat::wipe(entry.plain);
}

void BackupImportBatch::add(VaultItem item, std::string &&plainPayload,
                            std::optional<BoundedJson::MemberPlaces> &&metadata)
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

QByteArray BackupImportBatch::seal(Entry &entry)
{
    const BackupFileFormat::WipeOnExit wipePlain{entry.plain};
    const QByteArrayView plain(entry.plain.data(), qsizetype(entry.plain.size()));
    // Only the items that are written are weighed: a file that repeats one id costs one.
    const std::optional<SecureBytes> folded = PayloadMetadataFolding::foldedText(entry.item, plain, *entry.metadata);
    const QByteArray text = folded ? QByteArray::fromRawData(folded->constData(), folded->size())
                                   : QByteArray::fromRawData(plain.data(), plain.size());
    if (!m_sealer)
        m_sealer.emplace(m_key);
    return m_sealer->sealToBase64(text);
}
