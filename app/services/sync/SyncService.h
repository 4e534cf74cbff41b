#pragma once

#include "core/crypto/SecureBytes.h"
#include "models/VaultItem.h"
#include "services/sync/SyncTurnstile.h"
#include "services/sync/VaultEnvelopeMerge.h"
#include "services/sync/VaultSnapshot.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class CloudStorageProvider;
class DatabaseService;
class RestoreCapture;
class VaultKeyWatch;
struct TwoWaySyncPlan;

// Moves the vault between the item store and one cloud store as one sync envelope: manual
// backup, the summary of the remote envelope, the silent two-way sync of automatic sync, the
// browser bridge's export and merge, and the restores that may adopt another installation's
// keys. The store is always an argument; nothing is kept between calls.
//
// Operations that write items or upload (backup, autoSync, both restores, the bridge merge)
// run one at a time; a later one waits for the earlier to finish. Each stops before its next
// write or upload when the data key it started with is no longer the loaded one.
//
// Failures that screens explain are SyncException / SyncFormatError with the texts of
// SyncErrors; programming states are SyncStateError; the stores' and the key hierarchy's own
// errors pass through unchanged.
class SyncService {
public:
    explicit SyncService(DatabaseService &database);
    virtual ~SyncService();

    // Number of live items uploaded.
    QCoro::Task<int> backup(CloudStorageProvider &store);
    // Nothing when the store holds no envelope.
    QCoro::Task<std::optional<VaultSnapshot>> getRemoteSnapshot(CloudStorageProvider &store);
    // Number of items pulled, or nothing when the pass was skipped or stopped.
    QCoro::Task<std::optional<int>> autoSync(CloudStorageProvider &store);
    QCoro::Task<QString> exportCurrentVaultEnvelope();
    QCoro::Task<VaultEnvelopeMerge> mergeExternalVaultEnvelope(QString envelope);

    // Number of remote items applied.
    QCoro::Task<int> restore(CloudStorageProvider &store, QString password);
    QCoro::Task<int> restoreWithRecoveryKey(CloudStorageProvider &store, QString newPassword, QString recoveryKey);
    QCoro::Task<void> reEncryptWithPassword(QString password);

    // ---- the envelope with this vault's key (used by the operations above) ----
    QCoro::Task<QString> _encryptVaultItems(QList<VaultItem> items);
    // Nothing when this vault's data key cannot read the envelope (or the vault is locked).
    static std::optional<QList<VaultItem>> _tryDecryptWithCurrentKey(const QString &envelope);
    // Decrypts with the loaded key and parses strictly; throws.
    static QList<VaultItem> _decryptBackupData(const QString &payloadCipherText);

protected:
    // Virtual so that tests can keep the capture and see it wiped after the restore.
    virtual QCoro::Task<std::shared_ptr<RestoreCapture>> _captureLocalItems();
    QCoro::Task<int> _mergeRestoredItems(QList<VaultItem> remoteItems, std::shared_ptr<RestoreCapture> capture);

private:
    QCoro::Task<int> backupInTurn(CloudStorageProvider &store);
    // The store's backup text for a restore; throws when signed out or when there is none.
    static QCoro::Task<QString> downloadBackupToRestore(CloudStorageProvider &store, QString operation,
                                                        const char *noBackupError);
    // Writes the plan's remote winners one by one, keeping a local row edited since the plan
    // was made. Returns the number written, or nothing when the key changed (then *stopped).
    QCoro::Task<std::optional<int>> applyRemoteWinners(TwoWaySyncPlan *plan, const VaultKeyWatch &watch,
                                                       bool *keptLocalEdit);
    static QString encryptEnvelope(const QList<VaultItem> &items, const std::optional<nlohmann::ordered_json> &metadata,
                                   const SecureBytes &key);

    DatabaseService &m_database;
    SyncTurnstile m_turnstile;
};
