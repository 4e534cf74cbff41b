/*
 * Opens the vault's SQLCipher database file and serves its item rows. database() gives every
 * caller the one shared connection. It opens the file through a shared task, drops the connection
 * when the file has shrunk below one page, and then runs a single shared upkeep for a postponed
 * migration or an unfinished key rewrite. Each item method passes its work to onDatabase, which
 * closes the connection and marks the file damaged when a failure shows bad bytes. A lock starts a
 * timer whose expiry closes the connection while the vault is still locked.
 */
#include "services/vault/DatabaseService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/OwnerOnlyFiles.h"
#include "core/sql/SqlError.h"
#include "core/sql/StorageWriteError.h"
#include "platform/Clock.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseDamagedError.h"
#include "services/vault/DatabaseFormatConversion.h"
#include "services/vault/DatabaseKeyRewrite.h"
#include "services/vault/DbKeyUnavailableException.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "services/vault/StoredPayload.h"
#include "services/vault/VaultItemTable.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace {

const QString kFileName = QStringLiteral("drennvale.db");
const QString kProbe = QStringLiteral("SELECT count(*) FROM sqlite_master");
const QString kInsert = QStringLiteral("INSERT OR REPLACE INTO VaultItems (id, encrypted_payload) VALUES (?, ?)");

} // namespace

DatabaseService::DatabaseService(QString folder, const Clock &clock, int closeDelayMs, QObject *parent)
    : QObject(parent), _folder(std::move(folder)), _clock(clock),
      _fileGuard([this] { emit databaseFileMissing(); }, [this] { emit databaseFileDamaged(); })
{
    // Single-shot and restarted by each lock, so only the delay after the last lock closes the
    // connection.
    _closeTimer.setSingleShot(true);
    _closeTimer.setInterval(closeDelayMs);
    connect(&_closeTimer, &QTimer::timeout, this, [this] { (void)closeAfterLockFired(); });
    // The listener outlives the store in tests; it does nothing once the store is gone.
    QPointer<DatabaseService> self(this);
    CryptoService::addLockListener([self] {
        if (self)
            self->_closeAfterLock();
    });
}

DatabaseService::~DatabaseService() = default;

QString DatabaseService::databasePath() const
{
    // The database always lives as drennvale.db inside the folder given at construction.
    return QDir(_folder).filePath(kFileName);
}

// ---------------------------------------------------------------- opening

void DatabaseService::allowNewDatabase()
{
    _fileGuard.allowNewDatabase();
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::database()
{
    auto db = _database;
    // A file that is gone also counts here, since QFileInfo gives size 0 for a path that does not
    // exist.
    if (db && QFileInfo(db->path()).size() < DatabaseFileGuard::kPageSize) {
        // Removed or cut while open: the connection would go on serving (and writing) a file
        // that no longer holds the vault.
        _database.reset();
        // The connection and its key are dropped before the close is awaited, so no caller reaches
        // them meanwhile. reportMissing then throws DatabaseMissingError to this caller.
        CryptoService::forgetOpenDbKey();
        try {
            co_await db->close();
        } catch (...) {
        }
        db.reset();
        _fileGuard.reportMissing();
    }
    if (!db) {
        // Callers that arrive while an open runs join the same task and get the same connection or
        // the same error.
        const SharedTask<std::shared_ptr<VaultDatabase>>::Start open = [this] { return runOpen(); };
        db = co_await _pendingOpen.join(open);
    }
    // Needed only while unlocked: a postponed migration waits for the data key, and a remaining
    // previous key means a rewrite is unfinished.
    if (CryptoService::isUnlocked() && (_schema.isPending() || CryptoService::previousKey())) {
        // One upkeep for every caller that arrives meanwhile: two migrations on one connection
        // would nest their transactions.
        const SharedTask<void>::Start upkeep = [this] { return runUpkeep(); };
        co_await _pendingUpkeep.join(upkeep);
    }
    co_return db;
}

void DatabaseService::openAhead()
{
    // Started without being awaited; openQuietly drops its errors.
    if (!_database)
        (void)openQuietly();
}

QCoro::Task<void> DatabaseService::openQuietly()
{
    try {
        (void)co_await database();
    } catch (const std::exception &) {
        // The first access opens again and reports what failed.
    }
}

QCoro::Task<void> DatabaseService::runUpkeep()
{
    // Reads the shared connection rather than the caller's, so an upkeep that runs after a close
    // does nothing.
    const auto db = _database;
    if (db && _schema.isPending())
        co_await _schema.runPostponed(db);
    if (db) {
        try {
            // A failed rewrite is logged and not thrown, so the caller's access goes on; the next
            // access tries again while the previous key remains.
            co_await resumeKeyRewrite(db);
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("DatabaseService: the rewrite under the adopted key failed: ") +
                            describe(error));
        }
    }
}

QCoro::Task<void> DatabaseService::resumeKeyRewrite(std::shared_ptr<VaultDatabase> db)
{
    const int rewritten = co_await DatabaseKeyRewrite::resume(db);
    if (rewritten > 0)
        emit changes();
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::runOpen()
{
    auto db = co_await initDB();
    // Stored only on success: after a failed open _database stays empty, so the next caller opens
    // again.
    _database = db;
    co_return db;
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::initDB()
{
    const QString path = databasePath();
    const Opener opener = [this](QString p, QString key) { return _openEncrypted(p, key); };
    co_return co_await openWithVaultKey(path, opener);
}

bool DatabaseService::canAdoptWithNewKey(const QString &) const
{
    // Always false here, so a file found while a new key was made is set aside rather than tried.
    return false;
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::openWithVaultKey(QString path, Opener opener)
{
    // What the key candidates read of the keychain (or found read ahead by the unlock) serves
    // this open only, however it ends.
    const auto forgetReads = qScopeGuard([] { CryptoService::forgetDbKeyReads(); });
    // Checked before anything is made: neither the folder nor an empty file is put back.
    co_await _fileGuard.refuseMissingFile(path);
    if (!OwnerOnlyFiles::makeFolder(QFileInfo(path).absolutePath()))
        throw StorageWriteError("The application data folder could not be created");
    if (_fileGuard.isNewDatabaseAllowed()) {
        // A new file was asked for: a damaged or short file is kept beside it, never written.
        const QString kept = _fileGuard.moveAsideForNewDatabase(path, _clock.nowMs());
        if (!kept.isEmpty()) {
            _setAsidePaths << kept;
            emit databaseSetAside(kept);
        }
    }
    bool isNew = false;
    bool unavailable = false;
    QStringList keys;
    try {
        // isNew is set by the call; a true value makes a non-empty file count as not this key's,
        // and rules out reporting damage.
        keys = co_await CryptoService::dbPasswordCandidates(&isNew);
    } catch (const DbKeyUnavailableException &) {
        unavailable = true;
    }
    // The stored key cannot be had: the file is set aside, the stored key discarded, and the
    // candidates asked for again with the path now clear.
    if (unavailable) {
        setAside(path);
        co_await CryptoService::discardDbKey();
        keys = co_await CryptoService::dbPasswordCandidates(&isNew);
    } else if (isNew && QFileInfo(path).size() > 0 && !canAdoptWithNewKey(path)) {
        // A file that no stored key belongs to can never be opened; keep it, but out of the way.
        setAside(path);
    }

    std::exception_ptr lastError;
    bool onlyDamage = true;
    // Candidates are tried in order. The probe query is what proves a key reads the file, and the
    // first key that passes wins.
    for (const QString &key : keys) {
        std::shared_ptr<VaultDatabase> db;
        bool opened = false;
        try {
            db = co_await opener(path, key);
            co_await db->query(kProbe);
            opened = true;
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("DatabaseService: could not open database with a stored key: ") +
                            describe(error));
            lastError = std::current_exception();
            // onlyDamage stays true only while every failure so far is damage. A single wrong-key
            // failure means the file may belong to another vault, so it is not reported damaged.
            onlyDamage = onlyDamage && DatabaseFileGuard::isDamage(lastError);
        }
        if (opened) {
            try {
                // A failure to bind the key is logged, but the file stays open and the open
                // succeeds.
                co_await CryptoService::dbOpened(key);
            } catch (const std::exception &error) {
                DebugLog::write(QStringLiteral("DatabaseService: could not bind the database key: ") + describe(error));
            }
            _fileGuard.opened();
            co_return db;
        }
        // A connection that opened but failed the probe is closed before the next key is tried.
        if (db) {
            try {
                co_await db->close();
            } catch (...) {
            }
        }
    }
    // This vault's own keys (none was made now) find the file malformed or cannot read its first
    // page: the file is damaged, not another vault's, and is kept as it is.
    if (lastError && onlyDamage && !isNew)
        _fileGuard.reportDamaged();
    // With no candidates at all nothing was tried and no error is held, so the open ends with "No
    // database key available".
    if (lastError)
        std::rethrow_exception(lastError);
    throw VaultStateError("No database key available");
}

void DatabaseService::setAside(const QString &path)
{
    const qint64 now = _clock.nowMs();
    DebugLog::write(
        QStringLiteral("DatabaseService: the database key belongs to another vault key; setting the file aside"));
    const QString suffix = QStringLiteral(".unreadable-") + QString::number(now);
    QString movedMain;
    for (const QString &name :
         {path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(name))
            continue;
        if (QFile::rename(name, name + suffix)) {
            if (name == path)
                movedMain = name + suffix;
        } else {
            DebugLog::write(QStringLiteral("DatabaseService: could not set a database file aside"));
        }
    }
    if (!movedMain.isEmpty()) {
        _setAsidePaths << movedMain;
        emit databaseSetAside(movedMain);
    }
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::_openEncrypted(QString path, QString key)
{
    std::exception_ptr failure;
    try {
        co_return co_await openInCurrentFormat(path, key);
    } catch (const SqlError &error) {
        // A wrong key and a file of an earlier format read alike; the earlier formats are tried
        // before the key counts as wrong.
        if ((error.code() & 0xff) != SQLITE_NOTADB)
            throw;
        failure = std::current_exception();
    }
    // Reached only after NOTADB. When no earlier format reads the file either, that first failure
    // is rethrown, so the key counts as wrong.
    const DatabaseFormatConversion conversion;
    const bool converted = co_await conversion.convertIfEarlier(path, key);
    if (!converted)
        std::rethrow_exception(failure);
    // The converted file is opened again from the start, so its schema step runs on it.
    co_return co_await openInCurrentFormat(path, key);
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::openInCurrentFormat(QString path, QString key)
{
    // Key, schema step and probe run in that order; any failure closes the connection before it is
    // rethrown, so a failed open leaves none behind.
    auto db = co_await VaultDatabase::open(path);
    std::exception_ptr failure;
    try {
        co_await db->key(key, SqlCipherFormat::kCurrent);
        co_await _schema.prepareAtOpen(db);
        co_await db->query(kProbe);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            co_await db->close();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_return db;
}

// ---------------------------------------------------------------- schema

QCoro::Task<void> DatabaseService::createTables(std::shared_ptr<VaultDatabase> db)
{
    co_await DatabaseSchemaMigration::createTables(db);
}

QCoro::Task<void> DatabaseService::migrateSchemaIfNeeded(std::shared_ptr<VaultDatabase> db)
{
    co_await _schema.migrateIfNeeded(db);
}

// ---------------------------------------------------------------- damage found while open

template <typename T, typename Work> QCoro::Task<T> DatabaseService::onDatabase(Work work)
{
    // Missing-file and open failures come from here and reach the caller without the damage check
    // below.
    auto db = co_await database();
    std::exception_ptr failure;
    try {
        co_return co_await work(db);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only damage closes the connection; other failures leave it open for the next call.
    if (DatabaseFileGuard::isDamage(failure))
        co_await closeDamaged(db);
    std::rethrow_exception(failure);
}

QCoro::Task<void> DatabaseService::closeDamaged(std::shared_ptr<VaultDatabase> db)
{
    // The first page opened, a later one did not: the file is closed unwritten and kept.
    if (_database == db) {
        _database.reset();
        CryptoService::forgetOpenDbKey();
    }
    try {
        co_await db->close();
    } catch (...) {
    }
    // Throws DatabaseDamagedError, so for damage the caller gets that error instead of the
    // original failure.
    _fileGuard.reportDamaged();
}

// ---------------------------------------------------------------- items

QCoro::Task<QList<VaultItem>> DatabaseService::getAllVaultItems(bool includeDeleted)
{
    // The lambda captures by reference; onDatabase awaits it within this coroutine, so the
    // arguments outlive it.
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<QList<VaultItem>> {
        VaultItemListing::Request request;
        request.includeDeleted = includeDeleted;
        co_return co_await VaultItemListing::list(db, std::move(request));
    };
    co_return co_await onDatabase<QList<VaultItem>>(work);
}

QCoro::Task<QList<VaultItem>> DatabaseService::getAllVaultItemsWithPayloads(PayloadVisitor visit)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<QList<VaultItem>> {
        VaultItemListing::Request request;
        request.visit = std::move(visit);
        co_return co_await VaultItemListing::list(db, std::move(request));
    };
    co_return co_await onDatabase<QList<VaultItem>>(work);
}

QCoro::Task<QList<VaultItem>>
DatabaseService::getAllVaultItemsReading(PayloadReader read, MemberVisitor visit,
                                         std::shared_ptr<std::vector<qsizetype>> listedRows)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<QList<VaultItem>> {
        VaultItemListing::Request request;
        request.read = std::move(read);
        request.visitMembers = std::move(visit);
        request.listedRows = listedRows;
        co_return co_await VaultItemListing::list(db, std::move(request));
    };
    co_return co_await onDatabase<QList<VaultItem>>(work);
}

QCoro::Task<QList<VaultItem>> DatabaseService::getAllVaultItemsWithPlainPayloads(PayloadReader read, PlainVisitor visit)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<QList<VaultItem>> {
        VaultItemListing::Request request;
        request.read = std::move(read);
        request.visitPlain = std::move(visit);
        co_return co_await VaultItemListing::list(db, std::move(request));
    };
    co_return co_await onDatabase<QList<VaultItem>>(work);
}

QCoro::Task<QHash<QString, qint64>> DatabaseService::getUpdatedTimes()
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<QHash<QString, qint64>> {
        co_return co_await VaultItemListing::updatedTimes(db);
    };
    co_return co_await onDatabase<QHash<QString, qint64>>(work);
}

QCoro::Task<std::optional<VaultItem>> DatabaseService::getVaultItem(QString id)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<std::optional<VaultItem>> {
        QVariantList byId;
        byId << id;
        const auto rows = co_await db->query(VaultItemTable::kSelectRowById, byId);
        const auto key = CryptoService::loadedKey();
        // A missing row and a locked vault both read as no item rather than as an error.
        if (rows.isEmpty() || !key)
            co_return std::nullopt;
        const QString payload = VaultItemTable::textOf(rows.first().value(1));
        if (payload.isEmpty())
            co_return std::nullopt;
        std::optional<VaultItem> result;
        try {
            // The deleted flag comes from the payload, so a tombstone is returned as a deleted
            // item.
            const auto object = StoredPayload::parseObject(CipherText::openText(payload, *key));
            if (object)
                result = StoredPayload::itemOf(id, *object, payload, StoredPayload::isDeleted(*object));
        } catch (const std::exception &) {
            // Unreadable rows are treated as missing, as in the listing.
        }
        co_return result;
    };
    co_return co_await onDatabase<std::optional<VaultItem>>(work);
}

QCoro::Task<QStringList> DatabaseService::getAllVaultItemIds()
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<QStringList> {
        QStringList ids;
        const auto rows = co_await db->query(QStringLiteral("SELECT id FROM VaultItems"));
        for (const auto &row : rows)
            ids << VaultItemTable::textOf(row.value(0));
        co_return ids;
    };
    co_return co_await onDatabase<QStringList>(work);
}

bool DatabaseService::foldMetadataInto(const VaultItem &item, nlohmann::ordered_json &payload)
{
    return PayloadMetadataFolding::foldInto(item, payload);
}

QString DatabaseService::_ensureMetadataInPayload(const VaultItem &item)
{
    return PayloadMetadataFolding::ensureInPayload(item);
}

QCoro::Task<void> DatabaseService::insertVaultItem(VaultItem item)
{
    // Refused here with ItemPayloadFormatError when no listing could read it back.
    const QString payload = _ensureMetadataInPayload(item);
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<void> {
        QVariantList arguments;
        arguments << item.id << payload;
        co_await db->execute(kInsert, arguments);
        // Emitted only after the write succeeds; a failing execute throws past it.
        emit changes();
    };
    co_return co_await onDatabase<void>(work);
}

QCoro::Task<void> DatabaseService::insertVaultItems(QList<VaultItem> items)
{
    // An empty list writes nothing, emits no change and does not open the database.
    if (items.isEmpty())
        co_return;
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<void> {
        QList<QVariantList> rows;
        rows.reserve(items.size());
        for (const VaultItem &item : items)
            rows << QVariantList{item.id, _ensureMetadataInPayload(item)};
        auto job = db->run([rows](SqlConnection &connection) {
            // All rows go in one transaction: either every item is stored or none is.
            connection.transaction([&] { VaultItemTable::replaceRows(connection, rows); });
        });
        co_await job;
        emit changes();
    };
    co_return co_await onDatabase<void>(work);
}

QCoro::Task<void> DatabaseService::insertVaultItemBatches(BatchSource source, PayloadMetadata metadata)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<void> {
        // Read once here: the worker neither reads the loaded key nor writes the log.
        const auto key = metadata == PayloadMetadata::ToFold ? CryptoService::loadedKey() : nullptr;
        struct Outcome {
            bool wroteAny = false;
            QStringList foldFailures;
        };
        auto job = db->run([source = std::move(source), key](SqlConnection &connection) {
            Outcome outcome;
            connection.transaction([&] {
                const auto writeItems = [&](QList<VaultItem> &&batch) {
                    QList<QVariantList> rows;
                    rows.reserve(batch.size());
                    for (const VaultItem &item : std::as_const(batch)) {
                        QString payload = item.encryptedPayload;
                        // A fold failure keeps the item's payload as given; the message is logged
                        // after the job, back on this thread.
                        if (key && !payload.isEmpty()) {
                            try {
                                payload = PayloadMetadataFolding::fold(item, *key);
                            } catch (const std::exception &error) {
                                outcome.foldFailures << describe(error);
                            }
                        }
                        rows << QVariantList{item.id, payload};
                    }
                    batch.clear();
                    VaultItemTable::replaceRows(connection, rows);
                    outcome.wroteAny = outcome.wroteAny || !rows.isEmpty();
                };
                const auto writeSealed = [&](QList<SealedRow> &&sealed) {
                    QList<QVariantList> rows;
                    rows.reserve(sealed.size());
                    for (SealedRow &row : sealed)
                        rows << QVariantList{row.id, QVariant::fromValue(SqlUtf8Text{std::move(row.cipherText)})};
                    sealed.clear();
                    VaultItemTable::replaceRows(connection, rows);
                    outcome.wroteAny = outcome.wroteAny || !rows.isEmpty();
                };
                const BatchWriter write(writeItems, writeSealed);
                // The source runs inside the transaction: every batch it writes commits together,
                // and an exception from it rolls all of them back.
                source(write);
            });
            return outcome;
        });
        const Outcome outcome = co_await job;
        for (const QString &failure : outcome.foldFailures)
            DebugLog::write(QStringLiteral("DatabaseService: _ensureMetadataInPayload fallback: ") + failure);
        // No change is announced when the source wrote no rows.
        if (outcome.wroteAny)
            emit changes();
    };
    co_return co_await onDatabase<void>(work);
}

QCoro::Task<void> DatabaseService::deleteVaultItem(QString id)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<void> {
        QVariantList byId;
        byId << id;
        const auto rows = co_await db->query(VaultItemTable::kSelectRowById, byId);
        if (rows.isEmpty())
            co_return;
        const QString payload = VaultItemTable::textOf(rows.first().value(1));
        // A row with no payload has nothing to mark, so it is removed outright.
        if (payload.isEmpty()) {
            co_await permanentlyDeleteVaultItem(id);
            co_return;
        }
        const auto key = CryptoService::loadedKey();
        // Without the key no tombstone can be sealed, so the row is left unchanged.
        if (!key)
            throw VaultLockedError("Vault is locked");
        nlohmann::ordered_json object;
        try {
            auto stored = StoredPayload::parseObject(CipherText::openText(payload, *key));
            if (!stored)
                throw VaultStateError("the payload is not a JSON object");
            object = std::move(*stored);
        } catch (const std::exception &error) {
            // A row that cannot be read can still be deleted: it becomes a tombstone of its own,
            // holding only the mark and the time. Deleting the row instead would let a cloud copy
            // bring the item back at the next sync.
            DebugLog::write(QStringLiteral("DatabaseService: deleteVaultItem encryption fallback: ") + describe(error));
            object = nlohmann::ordered_json::object();
        }
        // With the clock at 5000 ms, the payload gains deleted = 1 and updated_at = 5000 before it
        // is sealed again.
        object["deleted"] = 1;
        object["updated_at"] = _clock.nowMs();
        const QString tombstone = CipherText::sealText(StoredPayload::dump(object), *key);
        QVariantList update;
        update << tombstone << id;
        co_await db->execute(QStringLiteral("UPDATE VaultItems SET encrypted_payload = ? WHERE id = ?"), update);
        emit changes();
    };
    co_return co_await onDatabase<void>(work);
}

QCoro::Task<void> DatabaseService::permanentlyDeleteVaultItem(QString id)
{
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<void> {
        QVariantList arguments;
        arguments << id;
        co_await db->execute(VaultItemTable::kDeleteRowById, arguments);
        emit changes();
    };
    co_return co_await onDatabase<void>(work);
}

QCoro::Task<void> DatabaseService::permanentlyDeleteVaultItems(QStringList ids)
{
    // An empty list deletes nothing, emits no change and does not open the database.
    if (ids.isEmpty())
        co_return;
    const auto work = [&](std::shared_ptr<VaultDatabase> db) -> QCoro::Task<void> {
        QList<QVariantList> rows;
        for (const QString &id : ids)
            rows << QVariantList{id};
        // Every id goes through the same delete statement in one batch call; an id with no row
        // deletes nothing.
        co_await db->executeBatch(VaultItemTable::kDeleteRowById, rows);
        emit changes();
    };
    co_return co_await onDatabase<void>(work);
}

// ---------------------------------------------------------------- close after a lock

void DatabaseService::_closeAfterLock()
{
    // Only starts the delay; the close and its checks happen when the timer fires.
    _closeTimer.start();
}

QCoro::Task<void> DatabaseService::closeAfterLockFired()
{
    // An unlock within the delay keeps the connection, and with none open there is nothing to
    // close.
    if (CryptoService::isUnlocked() || !_database)
        co_return;
    auto db = std::move(_database);
    _database.reset();
    // The connection leaves _database before the close is awaited, so a caller meanwhile opens a
    // new one instead of using it.
    CryptoService::forgetOpenDbKey();
    try {
        co_await db->close();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("DatabaseService: close after lock failed: ") + describe(error));
    }
}
