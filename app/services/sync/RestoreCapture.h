#pragma once

#include "core/crypto/SecureBytes.h"
#include "models/VaultItem.h"

#include <QHash>
#include <QList>
#include <vector>

// The local items as they stood before a restore, each with its payload decrypted under the
// key loaded at capture time, so that they can be written back under an adopted key. The
// plaintexts are wiped when the capture is wiped or destroyed.
class RestoreCapture {
public:
    struct Entry {
        VaultItem item;               // as the item store returned it, payload still encrypted
        SecureBytes plaintextPayload; // UTF-8
    };

    RestoreCapture() = default;
    RestoreCapture(const RestoreCapture &) = delete;
    RestoreCapture &operator=(const RestoreCapture &) = delete;
    ~RestoreCapture() { wipe(); }

    // Adds an entry for an id not yet captured; an id already there keeps its entry.
    void add(VaultItem item, SecureBytes plaintextPayload);
    const Entry *find(const QString &id) const;
    bool contains(const QString &id) const { return m_index.contains(id); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    const std::vector<Entry> &entries() const { return m_entries; }
    // The captured items in capture order.
    QList<VaultItem> items() const;
    // Zero-fills every plaintext in place; the buffers go with the capture.
    void wipe();
    bool isWiped() const;

private:
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};
