#include "services/vault/VaultKeychain.h"

#include "core/async/AwaitAll.h"
#include "platform/SecureStore.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/RecoveryMetadataCache.h"
#include "services/vault/VaultStateError.h"
#include "services/vault/WatchedSecureStore.h"

namespace {

struct InstalledKeychain {
    SecureStore *store = nullptr;
    WatchedSecureStore watchedStore{&VaultKeychain::forgetRecoveryMetadata};
    RecoveryMetadataCache recoveryMetadata;
};

InstalledKeychain &installedKeychain()
{
    static InstalledKeychain instance;
    return instance;
}

} // namespace

void VaultKeychain::install(SecureStore &store)
{
    installedKeychain().store = &store;
    installedKeychain().watchedStore.setInner(&store);
    forgetRecoveryMetadata();
}

SecureStore &VaultKeychain::store()
{
    if (!installedKeychain().store)
        throw VaultStateError("The key store is not installed");
    return installedKeychain().watchedStore;
}

RecoveryMetadataCache &VaultKeychain::recoveryMetadata()
{
    return installedKeychain().recoveryMetadata;
}

void VaultKeychain::forgetRecoveryMetadata()
{
    installedKeychain().recoveryMetadata.clear();
}

QCoro::Task<QStringList> VaultKeychain::candidates(QString key)
{
    // Both reads are asked for at once: each is a round trip to the keychain.
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    reads.push_back(store().read(key));
    reads.push_back(store().read(key + KeyEntry::misplaced));
    const std::vector<std::optional<QString>> values = co_await awaitAll(std::move(reads));
    const std::optional<QString> &main = values[0];
    const std::optional<QString> &misplaced = values[1];
    QStringList found;
    if (main)
        found << *main;
    if (misplaced && (!main || *misplaced != *main))
        found << *misplaced;
    co_return found;
}

QCoro::Task<QList<QStringList>> VaultKeychain::candidateLists(QStringList keys)
{
    std::vector<QCoro::Task<QStringList>> lists;
    for (const QString &key : keys)
        lists.push_back(candidates(key));
    std::vector<QStringList> found = co_await awaitAll(std::move(lists));
    co_return QList<QStringList>(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

QCoro::Task<void> VaultKeychain::settle(QString key, QString value)
{
    const auto misplaced = co_await store().read(key + KeyEntry::misplaced);
    if (!misplaced)
        co_return;
    co_await store().write(key, value);
    co_await store().remove(key + KeyEntry::misplaced);
}

QCoro::Task<void> VaultKeychain::replaceEntries(QList<Entry> entries)
{
    // Two phases: keep every current value under its "__misplaced" name, write the new values,
    // then drop the copies. Until the copies are gone the unlock loops try old and new values
    // in every combination, so an interruption at any write leaves one that verifies.
    for (const Entry &entry : entries) {
        const auto current = co_await store().read(entry.key);
        if (current)
            co_await store().write(entry.key + KeyEntry::misplaced, *current);
    }
    for (const Entry &entry : entries)
        co_await store().write(entry.key, entry.value);
    for (const Entry &entry : entries)
        co_await store().remove(entry.key + KeyEntry::misplaced);
}

QCoro::Task<void> VaultKeychain::replaceWrap(QString saltKey, QString wrappedKey, KeyDerivation::WrappedKey fresh)
{
    const auto salt = co_await store().read(saltKey);
    const auto wrapped = co_await store().read(wrappedKey);
    if (salt && wrapped) {
        co_await store().write(saltKey + KeyEntry::misplaced, *salt);
        co_await store().write(wrappedKey + KeyEntry::misplaced, *wrapped);
    }
    co_await store().write(saltKey, fresh.salt);
    co_await store().write(wrappedKey, fresh.wrapped);
    co_await store().remove(saltKey + KeyEntry::misplaced);
    co_await store().remove(wrappedKey + KeyEntry::misplaced);
}
