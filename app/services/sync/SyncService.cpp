/*
 * Moves the vault between the local database and a cloud store, in four flows. Backup merges local
 * rows with whatever the store holds under this vault's key and uploads the result. Auto sync
 * plans a two-way sync, writes remote winners locally and uploads when needed, and the browser
 * bridge does the same without uploading. The two restores capture local plaintexts, unwrap and
 * trial-read the backup before adopting its key, then merge and rewrite the rows. A VaultKeyWatch
 * taken at the start is checked after each await, so a lock or key change mid-pass aborts it, and
 * m_turnstile lets only one backup, auto sync, bridge merge or restore run at a time.
 */
#include "services/sync/SyncService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/StrictText.h"
#include "services/sync/CloudStorageProvider.h"
#include "services/sync/RestoreCapture.h"
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncErrors.h"
#include "services/sync/VaultMerge.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/DatabaseService.h"
#include "services/vault/VaultKeyWatch.h"

#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Counts only items whose deleted flag is clear; the deleted ones stay in the lists and are
// reported apart as deletions in the backup log.
qsizetype liveCount(const QList<VaultItem> &items)
{
    return std::count_if(items.cbegin(), items.cend(), [](const VaultItem &item) { return !item.deleted; });
}

// The payload's bytes under a key; an empty text is an empty payload.
SecureBytes decryptPayload(const QString &cipherText, const SecureBytes &key)
{
    // An empty cipher text gives empty bytes without calling openBytes; encryptPayload mirrors
    // this, so an empty payload round-trips as an empty text.
    if (cipherText.isEmpty())
        return SecureBytes();
    return CipherText::openBytes(cipherText, key);
}

QString encryptPayload(const SecureBytes &plaintext, const SecureBytes &key)
{
    // Mirror of decryptPayload: empty bytes stay an empty text rather than being sealed.
    if (plaintext.isEmpty())
        return QString();
    return CipherText::sealBytes(QByteArray::fromRawData(plaintext.constData(), plaintext.size()), key);
}

// The items of an envelope's payload under the given key, or nothing when the key cannot
// read it (or it is not a payload at all).
std::optional<QList<VaultItem>> readWithKey(const QString &envelope, const SecureBytes &key)
{
    // Nothing is returned when there is no payload field at all or it is empty, so both count as
    // unreadable.
    const auto cipherText = SyncEnvelope::extractEncryptedData(envelope);
    if (!cipherText || cipherText->isEmpty())
        return std::nullopt;
    // Every failure collapses into nothing: a wrong key, bad cipher text, a malformed payload or a
    // bad item. Callers then treat the envelope as another vault's or damaged.
    try {
        const SecureBytes plain = CipherText::openBytes(*cipherText, key);
        // The version is not checked here, because this road reads with this vault's own key.
        return SyncEnvelope::parseItemsAnyVersion(QByteArrayView(plain.constData(), plain.size()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The payload parsed strictly under a key that was just unwrapped or adopted. A cipher text
// whose authentication fails raises CryptoError; format errors keep their kinds.
QList<VaultItem> decryptAndParse(const QString &payloadCipherText, const SecureBytes &key, bool mapAuthFailure)
{
    if (payloadCipherText.isEmpty())
        return {};
    // Strict base64 decoding; any stray character makes the text undecryptable and is reported as
    // a CryptoError.
    const auto sealed = StrictText::fromBase64(payloadCipherText);
    if (!sealed)
        throw CryptoError("Cipher text is not base64");
    // A text shorter than the cipher's fixed overhead cannot be a sealed payload, so it is refused
    // before open is tried.
    if (sealed->size() < Aes256Gcm::kOverhead)
        throw CryptoError("Cipher text is too short");
    SecureBytes plain;
    try {
        // A failed authentication tag throws CryptoError here.
        plain = Aes256Gcm::open(key, *sealed);
    } catch (const CryptoError &) {
        // Wrong key or altered text: the tag did not verify.
        if (mapAuthFailure)
            throw SyncException(SyncErrors::kCannotDecryptBackup);
        // With mapAuthFailure false the CryptoError reaches the caller unchanged. Trial reads rely
        // on this, so a wrong key stops them before any key is adopted.
        throw;
    }
    DebugLog::write(QStringLiteral("SyncService: Decrypted JSON length: ") + QString::number(plain.size()));
    // Strict parse: "version" must be 1 or absent.
    return SyncEnvelope::parseBackupItems(QByteArrayView(plain.constData(), plain.size()));
}

// Thrown inside a pass when its key is gone or another one is loaded.
VaultSnapshot summary(qsizetype live, qint64 latest)
{
    VaultSnapshot snapshot;
    snapshot.itemCount = live;
    snapshot.latestUpdatedAt = latest;
    return snapshot;
}

// Wipes the capture's plaintexts when the restore ends, on every path.
struct CaptureWiper {
    // Holds the shared capture; the destructor also runs when a later await throws, so plaintexts
    // never outlive the restore.
    explicit CaptureWiper(std::shared_ptr<RestoreCapture> held) : capture(std::move(held)) {}
    std::shared_ptr<RestoreCapture> capture;
    ~CaptureWiper()
    {
        if (capture)
            capture->wipe();
    }
};

void requireKey(const VaultKeyWatch &watch)
{
    // Tells apart a vault that was locked mid-pass from one where a different key is now loaded.
    if (!watch.stillLoaded()) {
        if (!CryptoService::isUnlocked())
            throw SyncStateError(SyncErrors::kVaultLocked);
        throw SyncStateError(SyncErrors::kKeyChanged);
    }
}

} // namespace

SyncService::SyncService(DatabaseService &database) : m_database(database)
{
}

SyncService::~SyncService() = default;

// ---------------------------------------------------------------- envelope with this vault's key

QString SyncService::encryptEnvelope(const QList<VaultItem> &items, const std::optional<json> &metadata,
                                     const SecureBytes &key)
{
    // The recovery metadata decides the envelope form: with it the version 2 object, without it
    // the "DATA:" form.
    return SyncEnvelope::write(items, metadata,
                               [&key](const QByteArray &payload) { return CipherText::sealBytes(payload, key); });
}

QCoro::Task<QString> SyncService::_encryptVaultItems(QList<VaultItem> items)
{
    if (!CryptoService::isUnlocked())
        throw SyncStateError(SyncErrors::kVaultLocked);
    // The watch is taken before the await, so requireKey notices a lock or key change during
    // getRecoveryMetadata.
    const VaultKeyWatch watch = VaultKeyWatch::current();
    const auto metadata = co_await CryptoService::getRecoveryMetadata();
    requireKey(watch);
    co_return encryptEnvelope(items, metadata, *watch.key());
}

std::optional<QList<VaultItem>> SyncService::_tryDecryptWithCurrentKey(const QString &envelope)
{
    // A locked vault gives nothing, the same answer as an envelope this key cannot read.
    const auto key = CryptoService::loadedKey();
    if (!key)
        return std::nullopt;
    return readWithKey(envelope, *key);
}

QList<VaultItem> SyncService::_decryptBackupData(const QString &payloadCipherText)
{
    DebugLog::write(QStringLiteral("SyncService: Decrypting backup data, length: ") +
                    QString::number(payloadCipherText.size()));
    const auto key = CryptoService::loadedKey();
    if (!key)
        throw SyncStateError(SyncErrors::kVaultLocked);
    // A wrong key surfaces as CryptoError, not the restore message.
    return decryptAndParse(payloadCipherText, *key, false);
}

// ---------------------------------------------------------------- backup and summary

QCoro::Task<int> SyncService::backup(CloudStorageProvider &store)
{
    // The turn is held for the whole backup, so it cannot interleave with auto sync, a bridge
    // merge or a restore.
    auto turn = co_await m_turnstile.wait();
    co_return co_await backupInTurn(store);
}

QCoro::Task<int> SyncService::backupInTurn(CloudStorageProvider &store)
{
    if (!store.isSignedIn())
        throw SyncException(SyncErrors::kNotConnected);
    DebugLog::write(QStringLiteral("Backup: starting"));
    co_await store.ensureAuthorized();
    // Taken after authorization, so the key checked later is the one loaded when this pass began.
    const VaultKeyWatch watch = VaultKeyWatch::current();
    if (!watch.hadKey())
        throw SyncStateError(SyncErrors::kVaultLocked);

    const QList<VaultItem> local = co_await m_database.getAllVaultItems(true);
    const auto downloaded = co_await store.downloadBackup();
    requireKey(watch);
    QList<VaultItem> remote;
    // An absent, empty or unreadable remote leaves remote empty. The merge then keeps only local
    // items, and the upload replaces the store's copy.
    if (downloaded && !downloaded->isEmpty()) {
        // Another vault's, a legacy or a damaged envelope counts as none and is overwritten.
        if (auto readable = readWithKey(*downloaded, *watch.key()))
            remote = std::move(*readable);
    }

    const VaultMergeResult merge = vault_merge::mergeVaultItems(local, remote, false);
    const QList<VaultItem> merged = merge.merged.values();
    const auto metadata = co_await CryptoService::getRecoveryMetadata();
    requireKey(watch);
    co_await store.uploadBackup(encryptEnvelope(merged, metadata, *watch.key()));

    // The return is the live count. Example: 10 merged items with 3 deleted return 7 and log "7
    // items (3 deletions, ...)".
    const qsizetype live = liveCount(merged);
    DebugLog::write(QStringLiteral("Backup: uploaded ") + QString::number(live) + QStringLiteral(" items (") +
                    QString::number(merged.size() - live) + QStringLiteral(" deletions, ") +
                    QString::number(merge.takenFromRemote.size()) + QStringLiteral(" kept from the existing backup)"));
    co_return int(live);
}

QCoro::Task<std::optional<VaultSnapshot>> SyncService::getRemoteSnapshot(CloudStorageProvider &store)
{
    if (!store.isSignedIn())
        throw SyncException(SyncErrors::kNotConnected);
    co_await store.ensureAuthorized();
    const auto downloaded = co_await store.downloadBackup();
    if (!downloaded || downloaded->isEmpty())
        co_return std::nullopt;
    // Texts with neither the version 2 nor the "DATA:" prefix, including the salted form, are
    // reported as legacy without any decryption attempt.
    if (!downloaded->startsWith(SyncEnvelope::kVersion2Prefix) &&
        !downloaded->startsWith(SyncEnvelope::kVersion1Prefix))
        co_return VaultSnapshot::legacy();
    // Unreadable with the loaded key, or no key loaded at all, reads as another vault's backup.
    const auto items = _tryDecryptWithCurrentKey(*downloaded);
    if (!items)
        co_return VaultSnapshot::foreign();
    qsizetype live = 0;
    qint64 latest = 0;
    for (const VaultItem &item : *items) {
        if (item.deleted)
            continue;
        // Seeding with the first live item keeps a latest time below zero from being hidden by the
        // initial 0. Example: updatedAt 5, 9, 7 gives 9.
        latest = live == 0 ? item.updatedAt : std::max(latest, item.updatedAt);
        ++live;
    }
    // Reached by an empty list or one holding only deletions.
    if (live == 0)
        co_return VaultSnapshot::empty();
    co_return summary(live, latest);
}

// ---------------------------------------------------------------- two-way sync

QCoro::Task<std::optional<int>> SyncService::applyRemoteWinners(TwoWaySyncPlan *plan, const VaultKeyWatch &watch,
                                                                bool *keptLocalEdit)
{
    // Counts only rows actually inserted, not winners skipped for a newer local edit.
    int written = 0;
    for (const VaultItem &winner : plan->toApplyLocally) {
        // Checked before and after each database await; nothing tells the caller to abandon the
        // pass.
        if (!watch.stillLoaded())
            co_return std::nullopt;
        // The plan is as old as the listing it was made from; an edit saved since then is newer
        // than the remote copy and stays.
        const std::optional<VaultItem> current = co_await m_database.getVaultItem(winner.id);
        if (!watch.stillLoaded())
            co_return std::nullopt;
        // Equal times keep the local copy too. Example: local 200 and remote 150 means the local
        // row stays, and its merged entry is replaced so an upload carries it.
        if (current && current->updatedAt >= winner.updatedAt) {
            const auto it = std::find_if(plan->mergedItems.begin(), plan->mergedItems.end(),
                                         [&winner](const VaultItem &item) { return item.id == winner.id; });
            if (it != plan->mergedItems.end())
                *it = *current;
            *keptLocalEdit = true;
            continue;
        }
        co_await m_database.insertVaultItem(winner);
        ++written;
    }
    co_return written;
}

QCoro::Task<std::optional<int>> SyncService::autoSync(CloudStorageProvider &store)
{
    auto turn = co_await m_turnstile.wait();
    // Auto sync fails quietly: a locked vault or a signed-out store gives nothing instead of an
    // error.
    if (!CryptoService::isUnlocked() || !store.isSignedIn())
        co_return std::nullopt;
    const VaultKeyWatch watch = VaultKeyWatch::current();
    co_await store.ensureAuthorized();
    const auto downloaded = co_await store.downloadBackup();
    if (!watch.stillLoaded())
        co_return std::nullopt;
    std::optional<QList<VaultItem>> remote;
    // remote stays unset when the store has nothing, which the planner receives as distinct from
    // an empty list.
    if (downloaded && !downloaded->isEmpty()) {
        remote = readWithKey(*downloaded, *watch.key());
        // Unlike backup, auto sync never overwrites an envelope it cannot read; the pass stops
        // without uploading.
        if (!remote) {
            DebugLog::write(QStringLiteral("AutoSync: backup is not readable with this vault key, skipped"));
            co_return std::nullopt;
        }
    }

    const QList<VaultItem> local = co_await m_database.getAllVaultItems(true);
    if (!watch.stillLoaded())
        co_return std::nullopt;
    TwoWaySyncPlan plan = vault_merge::planTwoWaySync(local, remote);
    bool keptLocalEdit = false;
    const std::optional<int> pulled = co_await applyRemoteWinners(&plan, watch, &keptLocalEdit);
    if (!pulled)
        co_return std::nullopt;

    bool uploaded = false;
    // Uploads only when the plan needs it or a local edit outranked a pulled winner.
    if (plan.remoteNeedsUpdate || keptLocalEdit) {
        const auto metadata = co_await CryptoService::getRecoveryMetadata();
        if (!watch.stillLoaded())
            co_return std::nullopt;
        co_await store.uploadBackup(encryptEnvelope(plan.mergedItems, metadata, *watch.key()));
        uploaded = true;
    }
    DebugLog::write(QStringLiteral("AutoSync: pulled ") + QString::number(*pulled) + QStringLiteral(", uploaded: ") +
                    boolText(uploaded));
    co_return pulled;
}

// ---------------------------------------------------------------- browser bridge

QCoro::Task<QString> SyncService::exportCurrentVaultEnvelope()
{
    // Takes no turn; _encryptVaultItems checks the key again after its own await.
    if (!CryptoService::isUnlocked())
        throw SyncStateError(SyncErrors::kVaultLocked);
    const QList<VaultItem> items = co_await m_database.getAllVaultItems(true);
    co_return co_await _encryptVaultItems(items);
}

QCoro::Task<VaultEnvelopeMerge> SyncService::mergeExternalVaultEnvelope(QString envelope)
{
    auto turn = co_await m_turnstile.wait();
    const VaultKeyWatch watch = VaultKeyWatch::current();
    if (!watch.hadKey())
        throw SyncStateError(SyncErrors::kVaultLocked);
    // Another vault's envelope is refused before the database is touched.
    const auto remote = readWithKey(envelope, *watch.key());
    if (!remote)
        throw SyncException(SyncErrors::kForeignEnvelope);

    const QList<VaultItem> local = co_await m_database.getAllVaultItems(true);
    if (!watch.stillLoaded())
        throw SyncStateError(SyncErrors::kLockedDuringMerge);
    TwoWaySyncPlan plan = vault_merge::planTwoWaySync(local, *remote);
    bool keptLocalEdit = false;
    const std::optional<int> applied = co_await applyRemoteWinners(&plan, watch, &keptLocalEdit);
    if (!applied)
        throw SyncStateError(SyncErrors::kLockedDuringMerge);
    // The merged envelope is returned to the bridge rather than uploaded to any store.
    const auto metadata = co_await CryptoService::getRecoveryMetadata();
    if (!watch.stillLoaded())
        throw SyncStateError(SyncErrors::kLockedDuringMerge);
    VaultEnvelopeMerge result;
    result.appliedLocally = *applied;
    result.mergedEnvelope = encryptEnvelope(plan.mergedItems, metadata, *watch.key());
    co_return result;
}

// ---------------------------------------------------------------- restore

QCoro::Task<std::shared_ptr<RestoreCapture>> SyncService::_captureLocalItems()
{
    // With no key loaded nothing can be decrypted, so an empty capture is returned.
    auto capture = std::make_shared<RestoreCapture>();
    const auto key = CryptoService::loadedKey();
    if (!key)
        co_return capture;
    QList<VaultItem> items;
    try {
        items = co_await m_database.getAllVaultItems(true);
    } catch (const DatabaseMissingError &) {
        // The vault's file is gone: nothing local to keep. The restore writes a new one.
    }
    for (const VaultItem &item : items) {
        try {
            // A row that fails to decrypt is logged and left out of the capture, and capturing
            // goes on.
            SecureBytes plain = decryptPayload(item.encryptedPayload, *key);
            capture->add(item, std::move(plain));
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("SyncService: could not capture local item ") + item.id +
                            QStringLiteral(": ") + describe(error));
        }
    }
    co_return capture;
}

QCoro::Task<int> SyncService::_mergeRestoredItems(QList<VaultItem> remoteItems, std::shared_ptr<RestoreCapture> capture)
{
    // Rows written under the key now loaded (after any adoption) that the capture lacks.
    const VaultKeyWatch watch = VaultKeyWatch::current();
    if (!watch.hadKey())
        throw SyncStateError(SyncErrors::kVaultLocked);
    // A restore is the way back for a vault whose file is gone: the backup, read and verified
    // by now, goes into a new one.
    bool missing = false;
    // Probes the database only to learn whether its file is gone; allowNewDatabase then lets the
    // following calls create a new one.
    try {
        (void)co_await m_database.database();
    } catch (const DatabaseMissingError &) {
        missing = true;
    }
    if (missing)
        m_database.allowNewDatabase();
    const QList<VaultItem> current = co_await m_database.getAllVaultItems(true);
    requireKey(watch);
    auto key = watch.key();
    // Rows already captured are skipped; the rest are read under the key now loaded, and failures
    // are dropped silently.
    for (const VaultItem &item : current) {
        if (capture->contains(item.id))
            continue;
        try {
            SecureBytes plain = decryptPayload(item.encryptedPayload, *key);
            capture->add(item, std::move(plain));
        } catch (const std::exception &) {
        }
    }

    // The key handle is released across the merge and the id listing; requireKey re-checks after
    // the await before it is taken again.
    key.reset();
    const VaultMergeResult merge = vault_merge::mergeVaultItems(capture->items(), remoteItems, true);
    const QStringList storedIds = co_await m_database.getAllVaultItemIds();
    requireKey(watch);
    key = watch.key();

    int count = 0;
    QList<VaultItem> writes;
    writes.reserve(merge.merged.size());
    for (const VaultItem &winner : merge.merged.values()) {
        const RestoreCapture::Entry *local = capture->find(winner.id);
        // Remote winners are written as they came. Example: 3 live remote winners, 1 remote
        // deletion of a captured item and 5 local winners return 3.
        if (merge.isTakenFromRemote(winner.id)) {
            // A deletion of an item this installation never had is not written.
            if (winner.deleted && !local)
                continue;
            writes.append(winner);
            if (!winner.deleted)
                ++count;
        } else {
            // Every local winner is written again under the loaded key, changed or not.
            VaultItem rewritten = winner;
            // Relies on find returning the capture's entry for every winner not taken from the
            // remote.
            rewritten.encryptedPayload = encryptPayload(local->plaintextPayload, *key);
            writes.append(rewritten);
        }
    }
    key.reset();
    QStringList removals;
    // Any stored id absent from the merge result is removed permanently.
    for (const QString &id : storedIds) {
        if (!merge.merged.contains(id))
            removals.append(id);
    }
    // Writes go in before removals.
    co_await m_database.insertVaultItems(writes);
    co_await m_database.permanentlyDeleteVaultItems(removals);
    co_return count;
}

QCoro::Task<QString> SyncService::downloadBackupToRestore(CloudStorageProvider &store, QString operation,
                                                          const char *noBackupError)
{
    if (!store.isSignedIn())
        throw SyncException(SyncErrors::kNotConnected);
    DebugLog::write(operation + QStringLiteral(": starting"));
    co_await store.ensureAuthorized();
    const auto downloaded = co_await store.downloadBackup();
    // The caller supplies the message, so the two restores report a missing backup differently.
    if (!downloaded || downloaded->isEmpty())
        throw SyncException(noBackupError);
    QString text = *downloaded;
    co_return text;
}

QCoro::Task<int> SyncService::restore(CloudStorageProvider &store, QString password)
{
    auto turn = co_await m_turnstile.wait();
    const QString text = co_await downloadBackupToRestore(store, QStringLiteral("Restore"), SyncErrors::kNoBackup);
    const std::shared_ptr<RestoreCapture> capture = co_await _captureLocalItems();
    const CaptureWiper wiper(capture);

    std::optional<QString> payloadCipherText;
    std::optional<QList<VaultItem>> trialItems;
    if (text.startsWith(SyncEnvelope::kVersion2Prefix)) {
        const SyncEnvelope::Version2Fields fields = SyncEnvelope::readVersion2(text);
        // The master-password route needs all five key fields; with fewer, only "data" is used and
        // the loaded or unlocked key reads it.
        if (fields.masterSalt && fields.wrappedMaster && fields.recoverySalt && fields.wrappedRecovery &&
            fields.verificationToken) {
            const auto dek = co_await CryptoService::unwrapExternalMasterDek(
                *fields.masterSalt, password, *fields.verificationToken, *fields.wrappedMaster);
            if (!dek)
                throw SyncException(SyncErrors::kInvalidMasterPassword);
            // Read before adopting, so that a payload the backup's key cannot read leaves this
            // installation's keys as they were.
            if (fields.data && !fields.data->isEmpty())
                trialItems = decryptAndParse(*fields.data, *dek, false);
            // The key unwrapped above is adopted as it is: deriving it again from the password
            // would cost a second full derivation.
            const bool adopted = co_await CryptoService::adoptExternalMasterDek(
                *dek, *fields.masterSalt, password, *fields.recoverySalt, *fields.verificationToken,
                *fields.wrappedMaster, *fields.wrappedRecovery);
            if (!adopted)
                throw SyncException(SyncErrors::kInvalidMasterPassword);
        }
        // Read once: a version 2 object without "data" has nothing to restore.
        if (!fields.data)
            throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
        payloadCipherText = fields.data;
    }

    // Version 1, the salted form and bare texts read with this installation's key, unlocking with
    // the password first when the vault is locked.
    if (!payloadCipherText) {
        payloadCipherText = SyncEnvelope::extractEncryptedData(text);
        if (!payloadCipherText)
            throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
        if (!CryptoService::isUnlocked()) {
            const bool unlocked = co_await CryptoService::unlockWithPassword(password);
            if (!unlocked)
                throw SyncException(SyncErrors::kInvalidDecryptPassword);
        }
    }

    QList<VaultItem> remoteItems;
    if (trialItems) {
        // The same bytes under the same key (now loaded): the trial read is the result.
        remoteItems = std::move(*trialItems);
    } else {
        DebugLog::write(QStringLiteral("SyncService: Decrypting backup data, length: ") +
                        QString::number(payloadCipherText->size()));
        const auto key = CryptoService::loadedKey();
        if (!key)
            throw SyncStateError(SyncErrors::kVaultLocked);
        // Here an authentication failure becomes the message pointing to restore with the recovery
        // key.
        remoteItems = decryptAndParse(*payloadCipherText, *key, true);
    }

    const int count = co_await _mergeRestoredItems(remoteItems, capture);
    DebugLog::write(QStringLiteral("Restore: applied ") + QString::number(count) + QStringLiteral(" items locally"));
    co_return count;
}

QCoro::Task<void> SyncService::reEncryptWithPassword(QString password)
{
    DebugLog::write(QStringLiteral("SyncService: Re-encrypting vault with local password"));
    // Takes no turn and touches no rows; only the master password changes.
    co_await CryptoService::changeMasterPassword(password);
    DebugLog::write(QStringLiteral("SyncService: Master password updated successfully"));
}

QCoro::Task<int> SyncService::restoreWithRecoveryKey(CloudStorageProvider &store, QString newPassword,
                                                     QString recoveryKey)
{
    auto turn = co_await m_turnstile.wait();
    const QString text =
        co_await downloadBackupToRestore(store, QStringLiteral("RestoreWithRecoveryKey"), SyncErrors::kNoBackupOnCloud);
    const std::shared_ptr<RestoreCapture> capture = co_await _captureLocalItems();
    const CaptureWiper wiper(capture);

    std::optional<QString> payloadCipherText;
    std::optional<QList<VaultItem>> trialItems;
    if (text.startsWith(SyncEnvelope::kVersion2Prefix)) {
        const SyncEnvelope::Version2Fields fields = SyncEnvelope::readVersion2(text);
        payloadCipherText = fields.data;
        // With incomplete recovery fields nothing is unwrapped, and _decryptBackupData later reads
        // with the loaded key, or throws if locked.
        if (fields.recoverySalt && fields.wrappedRecovery && fields.verificationToken) {
            auto found = co_await CryptoService::unwrapExternalRecoveryKey(
                recoveryKey, *fields.recoverySalt, *fields.verificationToken, *fields.wrappedRecovery);
            if (!found)
                throw SyncException(SyncErrors::kInvalidRecoveryKey);
            // The payload is read with the unwrapped key before anything is adopted, so that a
            // damaged backup leaves this installation's keys as they were.
            if (!payloadCipherText || payloadCipherText->isEmpty())
                throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
            trialItems = decryptAndParse(*payloadCipherText, found->dek, false);
            const bool adopted = co_await CryptoService::adoptExternalRecoveryDek(std::move(*found), newPassword);
            if (!adopted)
                throw SyncException(SyncErrors::kInvalidRecoveryKey);
        }
    } else {
        payloadCipherText = SyncEnvelope::extractEncryptedData(text);
        if (!payloadCipherText || payloadCipherText->isEmpty())
            throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
        // This installation's own key is found first and the payload read with it; the master
        // password changes only once the backup has proven readable.
        auto found = co_await CryptoService::findRecoveryKey(recoveryKey);
        bool reset = false;
        if (found) {
            // Read before resetting, so a backup unreadable with the recovered key throws before
            // the password changes.
            trialItems = decryptAndParse(*payloadCipherText, found->dek, false);
            reset = co_await CryptoService::resetWithRecoveredKey(std::move(*found), newPassword);
        }
        // Without a found key or a successful reset, the restore continues only if the vault is
        // already unlocked, reading with the current key.
        if (!reset && !CryptoService::isUnlocked())
            throw SyncException(SyncErrors::kLegacyRecoveryFailed);
    }
    if (!payloadCipherText || payloadCipherText->isEmpty())
        throw SyncFormatError(SyncErrors::kInvalidBackupFormat);

    QList<VaultItem> remoteItems = trialItems ? std::move(*trialItems) : _decryptBackupData(*payloadCipherText);
    const int count = co_await _mergeRestoredItems(remoteItems, capture);

    try {
        // backupInTurn is used because this restore already holds the turn. A failure is only
        // logged, and the restored count is still returned.
        co_await backupInTurn(store);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("SyncService: Post-restore backup sync notice: ") + describe(error));
    }
    DebugLog::write(QStringLiteral("RestoreWithRecoveryKey: applied ") + QString::number(count) +
                    QStringLiteral(" items locally"));
    co_return count;
}
