#pragma once

#include "core/async/SharedTask.h"
#include "core/crypto/SecureBytes.h"
#include "core/sql/VaultDatabase.h"
#include "models/VaultItem.h"
#include "services/vault/DatabaseFileGuard.h"
#include "services/vault/DatabaseSchemaMigration.h"
#include "services/vault/PayloadMetadataFolding.h"
#include "services/vault/VaultItemListing.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

class Clock;

// The encrypted item store: one SQLCipher table holding, per item, its id and its payload
// encrypted with the data key. Opens the database on first use (one open shared by concurrent
// callers), announces every change on `changes`, and closes the database a short while after
// the vault locks (2 s by default) when it is still locked then. Its parts: the file guard
// (DatabaseFileGuard), the table's versions (DatabaseSchemaMigration), the rewrite under an
// adopted key (DatabaseKeyRewrite), the listings (VaultItemListing) and the metadata kept in the
// payloads (PayloadMetadataFolding).
class DatabaseService : public QObject {
    Q_OBJECT

public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<VaultDatabase>>(QString path, QString key)>;

    static constexpr int kSchemaVersion = DatabaseSchemaMigration::kSchemaVersion;
    static constexpr int kCloseDelayMs = 2000;

    // folder: where "drennvale.db" lives; clock: the time of soft deletes and set-aside names.
    explicit DatabaseService(QString folder, const Clock &clock, int closeDelayMs = kCloseDelayMs,
                             QObject *parent = nullptr);
    ~DatabaseService() override;

    QString databasePath() const;
    bool isOpen() const { return bool(_database); }
    // The file is gone, empty or shorter than a page (removed or cut meanwhile, or so at the first
    // open) while the keychain holds this vault's database key, or it is damaged. Every access
    // then raises DatabaseMissingError (DatabaseDamagedError for a damaged file): an empty file is
    // never made over a vault that existed, and a damaged file is neither written nor renamed.
    bool isDatabaseMissing() const { return _fileGuard.isMissing(); }
    bool isDatabaseDamaged() const { return _fileGuard.isDamaged(); }
    // Lets the next open make a new, empty file although the file is missing or damaged: for a
    // restore whose backup was read, or the user's choice to start anew. What is at the path
    // then moves beside the new file ("<name>.damaged-<ms>"). Does nothing while the file reads.
    void allowNewDatabase();

    // The open database, opening it first when needed.
    QCoro::Task<std::shared_ptr<VaultDatabase>> database();
    // Starts the open (key derivation, schema checks, upkeep) without waiting for it, so that it
    // runs while the screens that read the store are built; the first access joins it. A failure
    // is left to that access, which tries again and reports it.
    void openAhead();
    // Called for each listed item with its decrypted payload (parsed, and as the decrypted text),
    // on the listing's worker thread: it must only read its arguments and write what the caller
    // owns alone until the listing completes.
    using PayloadVisitor = VaultItemListing::PayloadVisitor;

    // Decrypted items sorted by lower-cased title; rows that cannot be read are skipped. The
    // rows are decrypted and parsed on a worker thread.
    QCoro::Task<QList<VaultItem>> getAllVaultItems(bool includeDeleted = false);
    // The same listing (tombstones left out) that also hands every item's payload, decrypted
    // and parsed once, to the visitor: a screen needs no second decryption of its own.
    QCoro::Task<QList<VaultItem>> getAllVaultItemsWithPayloads(PayloadVisitor visit);
    // Reads a decrypted payload (its UTF-8 bytes) into an object that holds at least the members
    // of kFoldedKeys; none when it is not a well-formed object. A reader may keep only the
    // members it needs, as BoundedJson::parseObjectMembers does.
    using PayloadReader = VaultItemListing::PayloadReader;
    using MemberVisitor = VaultItemListing::MemberVisitor;
    // The same listing with each payload read by `read` alone, never as a whole tree nor as a
    // text: what a list needs of ten thousand items costs about what their bytes do. The
    // visitor, on the worker as above, gets what the reader kept. The items carry no payload
    // (getVaultItem reads one item as stored).
    // With `listedRows`, it is filled with each listed item's row as the visitor saw it.
    QCoro::Task<QList<VaultItem>> getAllVaultItemsReading(PayloadReader read, MemberVisitor visit,
                                                          std::shared_ptr<std::vector<qsizetype>> listedRows = {});
    using PlainVisitor = VaultItemListing::PlainVisitor;
    // The listing of getAllVaultItemsReading (tombstones left out) that hands each item's
    // decrypted bytes to the visitor, on reader threads at once: no payload is turned into a
    // text or a whole tree, and none is decrypted twice.
    QCoro::Task<QList<VaultItem>> getAllVaultItemsWithPlainPayloads(PayloadReader read, PlainVisitor visit);
    QCoro::Task<QStringList> getAllVaultItemIds();
    // Every readable item's last change time by id, tombstones included: what an import weighs
    // its items against, without building the items.
    QCoro::Task<QHash<QString, qint64>> getUpdatedTimes();
    // One item, tombstones included; nothing when no row has the id or its payload cannot be read.
    QCoro::Task<std::optional<VaultItem>> getVaultItem(QString id);
    // Raises ItemPayloadFormatError, storing nothing, for a payload that decrypts under the
    // loaded key to anything but one JSON object that the listings' reader reads.
    QCoro::Task<void> insertVaultItem(VaultItem item);
    // Batch form for restores and imports: one transaction, one change event for the batch;
    // refuses the whole batch as insertVaultItem refuses an item.
    QCoro::Task<void> insertVaultItems(QList<VaultItem> items);
    // An item's row as the store keeps it, sealed by the caller with its metadata folded in: its
    // id and the bytes of its cipher text (base64, so ASCII), which are written as they are.
    struct SealedRow {
        QString id;
        QByteArray cipherText;
    };
    // Writes one batch of items inside the transaction of insertVaultItemBatches; throws when
    // the write fails.
    class BatchWriter {
    public:
        using Items = std::function<void(QList<VaultItem> &&batch)>;
        using Rows = std::function<void(QList<SealedRow> &&rows)>;
        BatchWriter(Items items, Rows rows) : m_items(std::move(items)), m_rows(std::move(rows)) {}
        void operator()(QList<VaultItem> &&batch) const { m_items(std::move(batch)); }
        // Rows sealed already go in as they are: no text of their cipher text is made, and
        // nothing is folded into them.
        void writeSealed(QList<SealedRow> &&rows) const { m_rows(std::move(rows)); }

    private:
        Items m_items;
        Rows m_rows;
    };
    // Hands over the items of a large write batch by batch; throwing ends it.
    using BatchSource = std::function<void(const BatchWriter &write)>;
    // Every batch the source hands to its writer goes into ONE transaction, so memory is bounded
    // by a batch while the write is still all or nothing: when the source or a write throws,
    // the transaction is rolled back, the store is left exactly as before and the exception
    // passes on. The metadata is folded into the payloads as insertVaultItem does, unless the
    // source says it folded them itself (foldMetadataInto) before encrypting. The source
    // runs on the SQL worker thread, which it holds until it returns: it must only touch what
    // it owns alone until the write completes. One change event when anything was written.
    enum class PayloadMetadata { ToFold, Folded };
    QCoro::Task<void> insertVaultItemBatches(BatchSource source, PayloadMetadata metadata = PayloadMetadata::ToFold);
    // Writes the item's metadata (title, category, colour, times, deleted mark) into its clear
    // payload object, as the store keeps it; true when anything changed.
    static bool foldMetadataInto(const VaultItem &item, nlohmann::ordered_json &payload);
    // The payload members foldMetadataInto writes: all a reader needs of a payload to tell
    // whether it holds its item's metadata already.
    inline static const std::initializer_list<std::string_view> &kFoldedKeys = PayloadMetadataFolding::kFoldedKeys;
    // Soft delete: the row stays as a tombstone. Throws when the tombstone cannot be written.
    QCoro::Task<void> deleteVaultItem(QString id);
    QCoro::Task<void> permanentlyDeleteVaultItem(QString id);
    // Batch form: one transaction, one change event.
    QCoro::Task<void> permanentlyDeleteVaultItems(QStringList ids);

    static QCoro::Task<void> createTables(std::shared_ptr<VaultDatabase> db);
    // Moves a version 1 table (metadata in clear columns) into the encrypted payloads, in one
    // transaction. Runs only while a data key is loaded; a locked open defers it to the first
    // access after an unlock. Throws on failure, leaving the file as it was; the store then
    // logs it and serves the rows as they read.
    QCoro::Task<void> migrateSchemaIfNeeded(std::shared_ptr<VaultDatabase> db);

    virtual QCoro::Task<std::shared_ptr<VaultDatabase>> initDB();
    QCoro::Task<std::shared_ptr<VaultDatabase>> openWithVaultKey(QString path, Opener opener);
    // Renames the file and its companions to "<name>.unreadable-<ms>"; nothing is deleted.
    void setAside(const QString &path);
    // Every file set aside during this run (the main file's new path), for the shell to tell.
    const QStringList &setAsidePaths() const { return _setAsidePaths; }

    QString _ensureMetadataInPayload(const VaultItem &item);

signals:
    // One event per insert, per soft delete that wrote a tombstone, per permanent delete and
    // per batch. Delivered synchronously: listeners must only schedule work.
    void changes();
    // A database file could not be opened with this vault's key and was set aside.
    void databaseSetAside(const QString &newPath);
    // The vault's file was found missing (isDatabaseMissing).
    void databaseFileMissing();
    // The vault's file was found damaged (isDatabaseDamaged).
    void databaseFileDamaged();

protected:
    // The encrypted open shared by the openers: key and file format, schema version, migration,
    // probe. A file of an earlier format is converted first (DatabaseFormatConversion).
    QCoro::Task<std::shared_ptr<VaultDatabase>> _openEncrypted(QString path, QString key);
    // Whether a file found without any key entry can be opened with a new key (an unencrypted
    // file of an earlier build) instead of being set aside.
    virtual bool canAdoptWithNewKey(const QString &path) const;
    const Clock &clock() const { return _clock; }
    QString folder() const { return _folder; }

private:
    // The open that the first caller starts and later ones wait for: initDB, then the store
    // keeps the database.
    QCoro::Task<std::shared_ptr<VaultDatabase>> runOpen();
    QCoro::Task<void> openQuietly();
    QCoro::Task<std::shared_ptr<VaultDatabase>> openInCurrentFormat(QString path, QString key);
    // The work an unlocked store does once before serving: a postponed table migration and the
    // rewrite of rows still under the key an adoption replaced. Failures are logged.
    QCoro::Task<void> runUpkeep();
    QCoro::Task<void> resumeKeyRewrite(std::shared_ptr<VaultDatabase> db);
    // Runs work on the open database. A failure that says the file is damaged closes the file,
    // which is written no more, and raises DatabaseDamagedError; others pass on as they are.
    template <typename T, typename Work> QCoro::Task<T> onDatabase(Work work);
    // Closes the damaged file's connection and raises DatabaseDamagedError.
    QCoro::Task<void> closeDamaged(std::shared_ptr<VaultDatabase> db);
    QCoro::Task<void> closeAfterLockFired();
    void _closeAfterLock();

    std::shared_ptr<VaultDatabase> _database;
    // The open in progress, and the upkeep: one each for every caller that arrives meanwhile.
    SharedTask<std::shared_ptr<VaultDatabase>> _pendingOpen;
    SharedTask<void> _pendingUpkeep;
    QTimer _closeTimer;
    QString _folder;
    const Clock &_clock;
    DatabaseFileGuard _fileGuard;
    DatabaseSchemaMigration _schema;
    QStringList _setAsidePaths;
};
