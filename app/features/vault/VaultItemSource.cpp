/*
 * Default bodies for two VaultItemSource methods, built only on its pure virtual readItem and
 * decryptPayload and on VaultPayloadFacts. A store may override either, for example to read fewer
 * members or to read away from the window's thread.
 */
#include "features/vault/VaultItemSource.h"

#include <nlohmann/json.hpp>

QCoro::Task<QList<std::optional<VaultPayloadFacts::Credentials>>>
VaultItemSource::readCredentials(QList<VaultItem> items)
{
    QList<std::optional<VaultPayloadFacts::Credentials>> credentials;
    credentials.reserve(items.size());
    for (const VaultItem &item : items) {
        try {
            std::optional<VaultItem> stored = item;
            // An entry's item comes without its payload, so it is read as stored first. An item
            // that already holds a payload is decrypted as given, with no read.
            if (item.encryptedPayload.isEmpty())
                stored = co_await readItem(item.id);
            if (!stored) {
                credentials << std::nullopt;
                continue;
            }
            const nlohmann::ordered_json payload = co_await decryptPayload(*stored);
            credentials << VaultPayloadFacts::extractCredentials(payload);
        } catch (const std::exception &) {
            credentials << std::nullopt;
        }
    }
    co_return credentials;
}

QCoro::Task<QString> VaultItemSource::secretToCopy(VaultItem item)
{
    const nlohmann::ordered_json payload = co_await decryptPayload(std::move(item));
    co_return VaultPayloadFacts::extractPasswordOrSecret(payload);
}
