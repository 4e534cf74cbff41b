/*
 * Holds entries in a vector with a hash from id to vector position; the destructor wipes every
 * plaintext.
 */
#include "services/sync/RestoreCapture.h"

#include <openssl/crypto.h>

void RestoreCapture::add(VaultItem item, SecureBytes plaintextPayload)
{
    if (m_index.contains(item.id))
        return;
    // The position is recorded before the push, so it equals the new entry's index.
    m_index.insert(item.id, qsizetype(m_entries.size()));
    m_entries.push_back(Entry{std::move(item), std::move(plaintextPayload)});
}

const RestoreCapture::Entry *RestoreCapture::find(const QString &id) const
{
    const auto it = m_index.constFind(id);
    // The pointer is into the vector and may dangle after a later add.
    return it == m_index.constEnd() ? nullptr : &m_entries[size_t(*it)];
}

QList<VaultItem> RestoreCapture::items() const
{
    QList<VaultItem> list;
    list.reserve(size());
    for (const Entry &entry : m_entries)
        list.append(entry.item);
    return list;
}

void RestoreCapture::wipe()
{
    for (Entry &entry : m_entries) {
        if (!entry.plaintextPayload.isEmpty())
            OPENSSL_cleanse(entry.plaintextPayload.data(), size_t(entry.plaintextPayload.size()));
    }
}

bool RestoreCapture::isWiped() const
{
    for (const Entry &entry : m_entries) {
        for (qsizetype i = 0; i < entry.plaintextPayload.size(); ++i) {
            if (entry.plaintextPayload.constData()[i] != 0)
                return false;
        }
    }
    return true;
}
