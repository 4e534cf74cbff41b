/*
 * Holds one process-wide keychain state: the installed store, a wrapper around it that reports
 * each entry change, the recovery metadata cache, the kept read answers and the hints. Every write
 * or removal made through store() passes through the wrapper, whose callback clears the recovery
 * metadata and drops that entry's kept answer and hint. install() must run before store() can be
 * used. Reads try kept answers first. Candidate reads pair each entry with its misplaced copy, and
 * the replace routines write in phases so that a verifying value survives any interruption.
 */
#include "services/vault/VaultKeychain.h"

#include "core/async/AwaitAll.h"
#include "platform/SecureStore.h"
#include "services/vault/KeptKeychainReads.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/RecoveryMetadataCache.h"
#include "services/vault/VaultStateError.h"
#include "services/vault/WatchedSecureStore.h"

#include <QHash>

namespace {

// Declared ahead because the wrapper in InstalledKeychain is built with it, while its body needs
// installedKeychain().
void entryChanged(const QString &key);

struct InstalledKeychain {
    SecureStore *store = nullptr;
    WatchedSecureStore watchedStore{&entryChanged};
    RecoveryMetadataCache recoveryMetadata;
    KeptKeychainReads keptReads;
    QHash<QString, QString> hints;
};

InstalledKeychain &installedKeychain()
{
    static InstalledKeychain instance;
    return instance;
}

// Runs before and after each write or removal. It clears all recovery metadata, not only what
// belongs to this key.
void entryChanged(const QString &key)
{
    VaultKeychain::forgetRecoveryMetadata();
    installedKeychain().keptReads.changed(key);
    installedKeychain().hints.remove(key);
}

} // namespace

void VaultKeychain::install(SecureStore &store)
{
    // Swapping the store drops everything read from the previous one: the metadata, the kept
    // answers and the hints.
    installedKeychain().store = &store;
    installedKeychain().watchedStore.setInner(&store);
    forgetRecoveryMetadata();
    forgetAllKeptReads();
    installedKeychain().hints.clear();
}

SecureStore &VaultKeychain::store()
{
    if (!installedKeychain().store)
        throw VaultStateError("The key store is not installed");
    // Hands out the wrapper rather than the raw store, so every write and removal reports its
    // entry.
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

QString VaultKeychain::hint(const QString &key)
{
    return installedKeychain().hints.value(key);
}

void VaultKeychain::rememberHint(const QString &key, const QString &value)
{
    installedKeychain().hints.insert(key, value);
}

QCoro::Task<std::optional<QString>> VaultKeychain::read(QString key)
{
    // A kept answer of "absent" comes back as an empty optional without asking the keychain.
    if (auto kept = installedKeychain().keptReads.find(key))
        co_return std::move(*kept);
    co_return co_await store().read(std::move(key));
}

QCoro::Task<std::optional<QString>> VaultKeychain::readAndKeep(QString key)
{
    // An answer kept already (read ahead) is what a read would give now.
    if (auto kept = installedKeychain().keptReads.find(key))
        co_return std::move(*kept);
    SecureStore &keychain = store();
    // The mark is taken before the read starts and handed to keep() with the answer.
    const quint64 askedAt = installedKeychain().keptReads.mark();
    std::optional<QString> answer = co_await keychain.read(key);
    installedKeychain().keptReads.keep(key, askedAt, answer);
    co_return answer;
}

QCoro::Task<void> VaultKeychain::readAhead(QStringList keys)
{
    // Every read is started before any is awaited, so the round trips overlap.
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    for (const QString &key : keys)
        reads.push_back(readAndKeep(key));
    try {
        (void)co_await awaitAll(std::move(reads));
    } catch (const std::exception &) {
        // What failed is not kept: the read that needs it asks again and meets the error there.
    }
}

bool VaultKeychain::knownAbsent(const QString &key)
{
    const auto kept = installedKeychain().keptReads.find(key);
    // The result is true only when a read was kept and it found nothing. With no kept answer at
    // all, the result is false.
    return kept && !kept->has_value();
}

void VaultKeychain::forgetKeptReads(const QStringList &keys)
{
    installedKeychain().keptReads.forget(keys);
}

void VaultKeychain::forgetAllKeptReads()
{
    installedKeychain().keptReads.clear();
}

QCoro::Task<QStringList> VaultKeychain::candidates(QString key, bool keep)
{
    // Both reads are asked for at once: each is a round trip to the keychain.
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    reads.push_back(keep ? readAndKeep(key) : read(key));
    reads.push_back(keep ? readAndKeep(key + KeyEntry::misplaced) : read(key + KeyEntry::misplaced));
    const std::vector<std::optional<QString>> values = co_await awaitAll(std::move(reads));
    const std::optional<QString> &main = values[0];
    const std::optional<QString> &misplaced = values[1];
    QStringList found;
    if (main)
        found << *main;
    // The main value comes first, so it is tried first. Main "A" with copy "A" gives ["A"]. No
    // main with copy "B" gives ["B"]. Main "A" with copy "B" gives ["A","B"].
    if (misplaced && (!main || *misplaced != *main))
        found << *misplaced;
    co_return found;
}

QCoro::Task<QList<QStringList>> VaultKeychain::candidateLists(QStringList keys, bool keep)
{
    std::vector<QCoro::Task<QStringList>> lists;
    for (const QString &key : keys)
        lists.push_back(candidates(key, keep));
    std::vector<QStringList> found = co_await awaitAll(std::move(lists));
    co_return QList<QStringList>(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

QCoro::Task<void> VaultKeychain::settle(QString key, QString value)
{
    // With no misplaced copy there is nothing to settle, and value is not written.
    const auto misplaced = co_await read(key + KeyEntry::misplaced);
    if (!misplaced)
        co_return;
    // The verified value is written under the main name before the copy goes, so one of them
    // verifies at every step.
    co_await store().write(key, value);
    co_await store().remove(key + KeyEntry::misplaced);
}

QCoro::Task<void> VaultKeychain::settleAll(QList<Entry> entries)
{
    std::vector<QCoro::Task<void>> settles;
    for (const Entry &entry : entries)
        settles.push_back(settle(entry.key, entry.value));
    co_await awaitAll(std::move(settles));
}

QCoro::Task<void> VaultKeychain::removeUnlessAbsent(QStringList keys)
{
    bool anyPresent = false;
    // Removal is skipped only when every key is known absent. With keys a and b, where only a is
    // known absent, both are removed.
    for (const QString &key : keys)
        anyPresent = anyPresent || !knownAbsent(key);
    if (!anyPresent)
        co_return;
    std::vector<QCoro::Task<void>> removals;
    for (const QString &key : keys)
        removals.push_back(store().remove(key));
    co_await awaitAll(std::move(removals));
}

QCoro::Task<void> VaultKeychain::replaceEntries(QList<Entry> entries)
{
    // Two phases: keep every current value under its "__misplaced" name, write the new values,
    // then drop the copies. Until the copies are gone the unlock loops try old and new values
    // in every combination, so an interruption at any write leaves one that verifies.
    for (const Entry &entry : entries) {
        // These reads go straight to the store, never to kept answers. An absent entry gets no
        // copy.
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
    // The old pair is copied only when both parts exist.
    if (salt && wrapped) {
        co_await store().write(saltKey + KeyEntry::misplaced, *salt);
        co_await store().write(wrappedKey + KeyEntry::misplaced, *wrapped);
    }
    co_await store().write(saltKey, fresh.salt);
    co_await store().write(wrappedKey, fresh.wrapped);
    // The copies are dropped only after both new values are written.
    co_await store().remove(saltKey + KeyEntry::misplaced);
    co_await store().remove(wrappedKey + KeyEntry::misplaced);
}
