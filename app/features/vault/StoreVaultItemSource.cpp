#include "features/vault/StoreVaultItemSource.h"

#include "core/DebugLog.h"
#include "features/vault/VaultPayloadFacts.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseService.h"

#include <QHash>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

struct Facts {
    QString tag = QStringLiteral("General");
    bool hasPasskey = false;
};

} // namespace

QCoro::Task<QList<VaultListEntry>> StoreVaultItemSource::loadEntries()
{
    // Filled by the listing's worker alone, read here only after the listing has completed.
    auto facts = std::make_shared<QHash<QString, Facts>>();
    auto failures = std::make_shared<QStringList>();
    // Named before the await: GCC 12 destroys a lambda temporary of an awaited call twice, which
    // here freed the shared lists under the listing.
    DatabaseService::PayloadVisitor collect = [facts, failures](const VaultItem &item,
                                                                const nlohmann::ordered_json &payload,
                                                                const QString &) {
        Facts entry;
        try {
            entry.tag = VaultPayloadFacts::tagOf(payload);
            entry.hasPasskey = VaultPayloadFacts::hasPasskey(payload);
        } catch (const std::exception &error) {
            entry = Facts();
            *failures << QStringLiteral("VaultScreen: could not decrypt item ") + item.id + QStringLiteral(": ") +
                             QString::fromUtf8(error.what());
        }
        facts->insert(item.id, entry);
    };
    const QList<VaultItem> items = co_await m_store.getAllVaultItemsWithPayloads(std::move(collect));
    for (const QString &line : std::as_const(*failures))
        DebugLog::write(line);
    QList<VaultListEntry> entries;
    entries.reserve(items.size());
    for (const VaultItem &item : items) {
        VaultListEntry entry;
        entry.item = item;
        entry.sortKey = item.title.toLower();
        const auto it = facts->constFind(item.id);
        if (it != facts->constEnd()) {
            entry.tag = it->tag;
            entry.hasPasskey = it->hasPasskey;
        }
        entries << std::move(entry);
    }
    co_return entries;
}

QCoro::Task<nlohmann::ordered_json> StoreVaultItemSource::decryptPayload(VaultItem item)
{
    if (item.encryptedPayload.isEmpty())
        co_return nlohmann::ordered_json::object();
    const QString plain = co_await CryptoService::decrypt(item.encryptedPayload);
    const QByteArray utf8 = plain.toUtf8();
    auto value = nlohmann::ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        co_return nlohmann::ordered_json::object();
    co_return value;
}

QCoro::Task<void> StoreVaultItemSource::deleteItem(QString id)
{
    co_await m_store.deleteVaultItem(id);
}

void StoreVaultItemSource::allowNewStore()
{
    m_store.allowNewDatabase();
}
