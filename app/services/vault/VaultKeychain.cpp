#include "services/vault/VaultKeychain.h"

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
    QStringList values;
    const auto main = co_await store().read(key);
    if (main)
        values << *main;
    const auto misplaced = co_await store().read(key + KeyEntry::misplaced);
    if (misplaced && (!main || *misplaced != *main))
        values << *misplaced;
    co_return values;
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
