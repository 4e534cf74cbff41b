#include "features/vault/StoreVaultItemSource.h"

#include "core/DebugLog.h"
#include "core/JsonMemberStreams.h"
#include "core/JsonTreeBuilder.h"
#include "core/async/ThreadJob.h"
#include "features/vault/VaultPayloadFacts.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseService.h"
#include "services/vault/VaultLockedError.h"

#include <QHash>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

// What an entry holds beside its item, found on the listing's reader thread as the row is read.
struct Facts {
    QString tag = QStringLiteral("General");
    bool hasPasskey = false;
    QString foldedTitle;
    bool read = false;
};

// The credentials of one item, reading only their members of its decrypted payload; none when
// it cannot be read.
std::optional<VaultPayloadFacts::Credentials> credentialsOf(const VaultItem &item, const SecureBytes *key)
{
    if (!key)
        return std::nullopt;
    try {
        const SecureBytes plain = CipherText::openBytes(item.encryptedPayload, *key);
        const auto members = BoundedJson::parseObjectMembers(QByteArrayView(plain.constData(), plain.size()),
                                                             VaultPayloadFacts::kCredentialMembers);
        // Not an object (or no JSON at all) reads as an empty payload, as decryptPayload has it.
        if (!members)
            return VaultPayloadFacts::Credentials{};
        return VaultPayloadFacts::extractCredentials(*members);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<QList<VaultListEntry>> StoreVaultItemSource::loadEntries(VaultTemplateMatch templates)
{
    // Filled by the listing's readers under its lock, by each item's row in the table, and read
    // here only after the listing has completed.
    auto facts = std::make_shared<std::vector<Facts>>();
    auto failures = std::make_shared<QStringList>();
    auto listedRows = std::make_shared<std::vector<qsizetype>>();
    // Named before the await: GCC 12 destroys a lambda temporary of an awaited call twice, which
    // here freed the shared lists under the listing.
    DatabaseService::MemberVisitor collect = [facts, failures](const VaultItem &item, qsizetype row,
                                                               const QString &foldedTitle,
                                                               const nlohmann::ordered_json &payload) {
        Facts entry;
        try {
            entry.tag = VaultPayloadFacts::tagOf(payload);
            entry.hasPasskey = VaultPayloadFacts::hasPasskey(payload);
        } catch (const std::exception &error) {
            entry = Facts();
            *failures << QStringLiteral("VaultScreen: could not decrypt item ") + item.id + QStringLiteral(": ") +
                             QString::fromUtf8(error.what());
        }
        entry.foldedTitle = foldedTitle;
        entry.read = true;
        if (std::size_t(row) >= facts->size())
            facts->resize(std::max(std::size_t(row) + 1, 2 * facts->size()));
        (*facts)[std::size_t(row)] = std::move(entry);
    };
    // A card shows the item's metadata, its tag and whether it holds a passkey: only those
    // members are read, a passkey by its kind alone.
    DatabaseService::PayloadReader read = [](QByteArrayView plain) {
        return BoundedJson::parseObjectMembers(
            plain, {"title", "category_type", "color", "created_at", "updated_at", "deleted", "category", "passkey"},
            BoundedJson::Containers::Empty);
    };
    QList<VaultItem> items = co_await m_store.getAllVaultItemsReading(std::move(read), std::move(collect), listedRows);
    for (const QString &line : std::as_const(*failures))
        DebugLog::write(line);
    // The listing's items are moved into the entries, and the facts out of their table: nothing
    // of them is copied here. The templates are found here and not by the visitor: it runs under
    // the listing's lock, and the readers waited on each other the longer for it.
    QList<VaultListEntry> entries;
    entries.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        VaultItem &item = items[i];
        VaultListEntry &entry = entries.emplace_back();
        const std::size_t row = i < qsizetype(listedRows->size()) ? std::size_t((*listedRows)[i]) : facts->size();
        if (row < facts->size() && (*facts)[row].read) {
            Facts &kept = (*facts)[row];
            entry.sortKey = std::move(kept.foldedTitle);
            entry.tag = std::move(kept.tag);
            entry.hasPasskey = kept.hasPasskey;
        } else {
            entry.sortKey = item.title.toLower();
        }
        entry.templateId = templates.templateIdOf(item, entry.sortKey);
        entry.item = std::move(item);
    }
    co_return entries;
}

QCoro::Task<std::optional<VaultItem>> StoreVaultItemSource::readItem(QString id)
{
    std::optional<VaultItem> item = co_await m_store.getVaultItem(id);
    if (item && item->deleted)
        item.reset();
    co_return item;
}

QCoro::Task<nlohmann::ordered_json> StoreVaultItemSource::decryptPayload(VaultItem item)
{
    if (item.encryptedPayload.isEmpty())
        co_return nlohmann::ordered_json::object();
    const QString plain = co_await CryptoService::decrypt(item.encryptedPayload);
    auto value = BoundedJson::parse(plain.toUtf8());
    if (!value || !value->is_object())
        co_return nlohmann::ordered_json::object();
    co_return std::move(*value);
}

QCoro::Task<QString> StoreVaultItemSource::secretToCopy(VaultItem item)
{
    if (item.encryptedPayload.isEmpty())
        co_return QString();
    const auto key = CryptoService::loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    // The worker touches only its own copy of the item and the shared, read-only key.
    ThreadJob<QString> job([](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); },
                           [item = std::move(item), key]() {
                               const SecureBytes plain = CipherText::openBytes(item.encryptedPayload, *key);
                               nlohmann::ordered_json members = nlohmann::ordered_json::object();
                               // A repeated key keeps its first place and takes the last value, as
                               // the whole payload's tree has it.
                               const bool read = BoundedJson::forEachMember(
                                   QByteArrayView(plain.constData(), plain.size()),
                                   [&members](std::string &&name, nlohmann::ordered_json &&value) {
                                       if (VaultPayloadFacts::readsSecretMember(name))
                                           members[name] = std::move(value);
                                       return true;
                                   });
                               // Not an object (or no JSON at all) reads as an empty payload, as
                               // decryptPayload has it.
                               return read ? VaultPayloadFacts::extractPasswordOrSecret(members) : QString();
                           });
    co_return co_await job;
}

QCoro::Task<QHash<QString, StoreVaultItemSource::Credentials>> StoreVaultItemSource::readStoredCredentials()
{
    // Filled by the listing's worker alone, read here only after the listing has completed.
    auto byId = std::make_shared<QHash<QString, Credentials>>();
    // Named before the await: GCC 12 destroys a lambda temporary of an awaited call twice.
    DatabaseService::MemberVisitor collect = [byId](const VaultItem &item, qsizetype, const QString &,
                                                    const nlohmann::ordered_json &payload) {
        byId->insert(item.id, VaultPayloadFacts::extractCredentials(payload));
    };
    // The members the listing reads of every item (DatabaseService::kFoldedKeys) and those the
    // credentials are read from (VaultPayloadFacts::kCredentialMembers).
    DatabaseService::PayloadReader read = [](QByteArrayView plain) {
        return BoundedJson::parseObjectMembers(
            plain,
            {"title",     "category_type",  "color",           "created_at",    "updated_at",           "deleted",
             "username",  "field_username", "email",           "field_email",   "field_email_or_phone", "emailAddress",
             "password",  "field_password", "accountPassword", "loginPassword", "wifiPassword",         "pin",
             "field_pin", "customFields"});
    };
    (void)co_await m_store.getAllVaultItemsReading(std::move(read), std::move(collect));
    co_return std::move(*byId);
}

QCoro::Task<QList<std::optional<VaultPayloadFacts::Credentials>>>
StoreVaultItemSource::readCredentials(QList<VaultItem> items)
{
    // The list's items carry no payload: theirs are read from the store, in one listing.
    QHash<QString, Credentials> stored;
    const bool anyStored = std::any_of(items.cbegin(), items.cend(),
                                       [](const VaultItem &item) { return item.encryptedPayload.isEmpty(); });
    if (anyStored)
        stored = co_await readStoredCredentials();
    const auto key = CryptoService::loadedKey();
    using Read = QList<Credentials>;
    // Decrypting every payload is most of it: on the pool, so that the window stays live. The
    // worker touches only its own copies and the shared, read-only key.
    ThreadJob<Read> job([](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); },
                        [items, key, stored = std::move(stored)]() {
                            Read read;
                            read.reserve(items.size());
                            for (const VaultItem &item : items)
                                read << (item.encryptedPayload.isEmpty() ? stored.value(item.id, std::nullopt)
                                                                         : credentialsOf(item, key.get()));
                            return read;
                        });
    co_return co_await job;
}

QCoro::Task<void> StoreVaultItemSource::deleteItem(QString id)
{
    co_await m_store.deleteVaultItem(id);
}

void StoreVaultItemSource::allowNewStore()
{
    m_store.allowNewDatabase();
}
