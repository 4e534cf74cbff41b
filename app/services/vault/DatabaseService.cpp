#include "services/vault/DatabaseService.h"

#include "core/async/ChunkPipeline.h"
#include <QThread>

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonInteger.h"
#include "core/JsonMemberStreams.h"
#include "core/JsonTreeBuilder.h"
#include "core/OwnerOnlyFiles.h"
#include "core/sql/StorageWriteError.h"
#include "platform/Clock.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseMissingError.h"
#include "services/vault/DbKeyUnavailableException.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "services/vault/VaultKeyWatch.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

const QString kFileName = QStringLiteral("drennvale.db");
const QString kProbe = QStringLiteral("SELECT count(*) FROM sqlite_master");
const QString kInsert = QStringLiteral("INSERT OR REPLACE INTO VaultItems (id, encrypted_payload) VALUES (?, ?)");
const QString kDelete = QStringLiteral("DELETE FROM VaultItems WHERE id = ?");
const QString kInsertNew = QStringLiteral("INSERT INTO VaultItems (id, encrypted_payload) VALUES (?, ?)");

// Writes many (id, payload) rows, each replacing the row of its id; a later row of one id wins.
// Done as deletes and plain inserts rather than one INSERT OR REPLACE a row: a replacing insert
// may have to undo half of itself, so SQLite copies every page it touches into a statement
// journal, and SQLCipher encrypts each copy; that made a bulk write of small rows some twenty
// times slower. Callers run this inside a transaction, which undoes all of it on failure.
void replaceRows(SqlConnection &connection, const QList<QVariantList> &rows)
{
    QList<QVariantList> ids;
    QList<QVariantList> kept;
    ids.reserve(rows.size());
    kept.reserve(rows.size());
    QSet<QString> seen;
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        const QString id = row->value(0).toString();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        ids << QVariantList{row->value(0)};
        kept << *row;
    }
    // Kept in the order of each id's last row, as the replacing inserts left them.
    std::reverse(kept.begin(), kept.end());
    connection.executeMany(kDelete, ids);
    connection.executeMany(kInsertNew, kept);
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A payload decoded as a JSON object; nothing for anything else. Parse errors are dropped
// unread: their text would quote the payload.
std::optional<nlohmann::ordered_json> parseObject(const QString &text)
{
    auto value = BoundedJson::parse(text.toUtf8());
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

QString dump(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// A row of the table as stepped, and its place in the table's order.
struct StoredRow {
    QByteArray id;
    QByteArray payload;
    qsizetype index;
};

// Every row of the table handed to read on reader threads of their own, in chunks, while
// SQLCipher steps the next ones: decrypting and parsing the rows costs more than reading their
// pages. read runs on several threads at once and guards what it shares.
void readAllRows(SqlConnection &connection, const std::function<void(const StoredRow &)> &read)
{
    constexpr std::size_t kRowsPerChunk = 256;
    // Two readers keep up with SQLCipher on any machine; more only share its wait.
    const int readers = std::clamp(QThread::idealThreadCount() - 1, 1, 3);
    ChunkPipeline<std::vector<StoredRow>> rows(
        [&read](std::vector<StoredRow> &&chunk) {
            for (const StoredRow &row : chunk)
                read(row);
        },
        readers);
    std::vector<StoredRow> chunk;
    chunk.reserve(kRowsPerChunk);
    qsizetype index = 0;
    connection.forEachRow(QStringLiteral("SELECT id, encrypted_payload FROM VaultItems"), {},
                          [&](const SqlRowView &row) {
                              chunk.push_back({row.text(0).toByteArray(), row.text(1).toByteArray(), index++});
                              if (chunk.size() == kRowsPerChunk) {
                                  rows.push(std::move(chunk));
                                  chunk = {};
                                  chunk.reserve(kRowsPerChunk);
                              }
                          });
    rows.push(std::move(chunk));
    rows.finish();
}

bool isDeletedMark(const nlohmann::ordered_json &value)
{
    return (value.is_boolean() && value.get<bool>()) || (value.is_number() && value.get<double>() == 1.0);
}

QString stringField(const nlohmann::ordered_json &payload, const char *key, const QString &fallback)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw VaultStateError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

qint64 integerField(const nlohmann::ordered_json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return 0;
    const auto integer = JsonInteger::of(*it);
    if (!integer)
        throw VaultStateError(std::string("\"") + key + "\" is not a 64-bit integer");
    return *integer;
}

} // namespace

DatabaseService::DatabaseService(QString folder, const Clock &clock, int closeDelayMs, QObject *parent)
    : QObject(parent), _folder(std::move(folder)), _clock(clock)
{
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
    return QDir(_folder).filePath(kFileName);
}

// ---------------------------------------------------------------- opening

void DatabaseService::allowNewDatabase()
{
    if (_databaseMissing)
        _newDatabaseAllowed = true;
}

void DatabaseService::reportMissing()
{
    if (!_databaseMissing) {
        _databaseMissing = true;
        DebugLog::write(QStringLiteral("DatabaseService: the database file is missing; nothing is made in its place"));
        emit databaseFileMissing();
    }
    throw DatabaseMissingError();
}

QCoro::Task<void> DatabaseService::refuseMissingFile(QString path)
{
    if (_newDatabaseAllowed || QFileInfo::exists(path))
        co_return;
    const bool holdsKey = co_await CryptoService::_holdsDbKeyOfThisVault();
    if (holdsKey)
        reportMissing();
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::database()
{
    auto db = _database;
    if (db && !QFileInfo::exists(db->path())) {
        // Removed while open: the connection would go on serving (and writing) a deleted file.
        _database.reset();
        CryptoService::_clearOpenDbKey();
        try {
            co_await db->close();
        } catch (...) {
        }
        db.reset();
        reportMissing();
    }
    if (!db) {
        auto pending = _pendingOpen;
        if (!pending) {
            pending = std::make_shared<PendingOpen>();
            _pendingOpen = pending;
            (void)runOpen();
        }
        co_await PendingOpenAwaiter{pending.get()};
        if (pending->error)
            std::rethrow_exception(pending->error);
        db = pending->database;
    }
    if (CryptoService::isUnlocked() && (_migrationPending || CryptoService::_previousKey())) {
        // One upkeep for every caller that arrives meanwhile: two migrations on one connection
        // would nest their transactions.
        auto upkeep = _pendingUpkeep;
        if (!upkeep) {
            upkeep = std::make_shared<PendingOpen>();
            _pendingUpkeep = upkeep;
            (void)runUpkeep();
        }
        co_await PendingOpenAwaiter{upkeep.get()};
    }
    co_return db;
}

QCoro::Task<void> DatabaseService::runUpkeep()
{
    // Taken from the members: this coroutine runs detached (see runOpen).
    const auto pending = _pendingUpkeep;
    const auto db = _database;
    if (db && _migrationPending) {
        try {
            co_await migrateSchemaIfNeeded(db);
        } catch (const std::exception &error) {
            // The rows stay where they are and are served as they read; the next open tries again.
            _migrationPending = false;
            DebugLog::write(
                QStringLiteral("DatabaseService: the table migration failed, serving the rows as they are: ") +
                describe(error));
        }
    }
    if (db) {
        try {
            co_await resumeKeyRewrite(db);
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("DatabaseService: the rewrite under the adopted key failed: ") +
                            describe(error));
        }
    }
    if (_pendingUpkeep == pending)
        _pendingUpkeep.reset();
    pending->done = true;
    const auto waiters = std::move(pending->waiters);
    for (auto waiting : waiters)
        waiting.resume();
}

QCoro::Task<void> DatabaseService::resumeKeyRewrite(std::shared_ptr<VaultDatabase> db)
{
    const VaultKeyWatch watch = VaultKeyWatch::current();
    if (!watch.hadKey() || !CryptoService::_previousKey())
        co_return;
    const auto rows = co_await db->query(QStringLiteral("SELECT id, encrypted_payload FROM VaultItems"));
    const auto key = watch.key();
    const auto previous = CryptoService::_previousKey();
    if (!key || !previous)
        co_return;
    QList<QVariantList> writes;
    for (const auto &row : rows) {
        const QString payload = textOf(row.value(1));
        if (payload.isEmpty())
            continue;
        try {
            (void)CryptoService::_decryptBytesWithKey(payload, *key);
            continue;
        } catch (const std::exception &) {
        }
        try {
            const SecureBytes plain = CryptoService::_decryptBytesWithKey(payload, *previous);
            writes << QVariantList{
                textOf(row.value(0)),
                CryptoService::_encryptBytesWithKey(QByteArray::fromRawData(plain.constData(), plain.size()), *key)};
        } catch (const std::exception &) {
            // Readable under neither key: left as it is.
        }
    }
    if (!writes.isEmpty()) {
        auto job = db->run(
            [writes](SqlConnection &connection) { connection.transaction([&] { replaceRows(connection, writes); }); });
        co_await job;
    }
    // A lock meanwhile leaves the trace for the next unlock.
    if (!watch.stillLoaded())
        co_return;
    co_await CryptoService::_finishKeyRewrite();
    DebugLog::write(
        QStringLiteral("DatabaseService: %1 items rewritten under the adopted data key").arg(writes.size()));
    if (!writes.isEmpty())
        emit changes();
}

QCoro::Task<void> DatabaseService::runOpen()
{
    // Taken from the member, not a parameter: this coroutine runs detached, and GCC 12 does
    // not keep a detached coroutine's by-value parameters alive on their own.
    const auto pending = _pendingOpen;
    try {
        auto db = co_await initDB();
        _database = db;
        pending->database = db;
    } catch (...) {
        pending->error = std::current_exception();
    }
    if (_pendingOpen == pending)
        _pendingOpen.reset();
    pending->done = true;
    const auto waiters = std::move(pending->waiters);
    for (auto waiting : waiters)
        waiting.resume();
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::initDB()
{
    const QString path = databasePath();
    const Opener opener = [this](QString p, QString key) { return _openEncrypted(p, key); };
    co_return co_await openWithVaultKey(path, opener);
}

bool DatabaseService::canAdoptWithNewKey(const QString &) const
{
    return false;
}

QCoro::Task<std::shared_ptr<VaultDatabase>> DatabaseService::openWithVaultKey(QString path, Opener opener)
{
    // Checked before anything is made: neither the folder nor an empty file is put back.
    co_await refuseMissingFile(path);
    if (!OwnerOnlyFiles::makeFolder(QFileInfo(path).absolutePath()))
        throw StorageWriteError("The application data folder could not be created");
    bool isNew = false;
    bool unavailable = false;
    QStringList keys;
    try {
        keys = co_await CryptoService::_dbPasswordCandidates(&isNew);
    } catch (const DbKeyUnavailableException &) {
        unavailable = true;
    }
    if (unavailable) {
        setAside(path);
        co_await CryptoService::discardDbKey();
        keys = co_await CryptoService::_dbPasswordCandidates(&isNew);
    } else if (isNew && QFileInfo(path).size() > 0 && !canAdoptWithNewKey(path)) {
        // A file that no stored key belongs to can never be opened; keep it, but out of the way.
        setAside(path);
    }

    std::exception_ptr lastError;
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
        }
        if (opened) {
            try {
                co_await CryptoService::dbOpened(key);
            } catch (const std::exception &error) {
                DebugLog::write(QStringLiteral("DatabaseService: could not bind the database key: ") + describe(error));
            }
            _databaseMissing = false;
            _newDatabaseAllowed = false;
            co_return db;
        }
        if (db) {
            try {
                co_await db->close();
            } catch (...) {
            }
        }
    }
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
    auto db = co_await VaultDatabase::open(path);
    std::exception_ptr failure;
    try {
        co_await db->executeSecret(SqlCipherDatabaseService::_keyPragma(key));
        const int version = co_await db->userVersion();
        bool migrationFailed = false;
        if (version != kSchemaVersion) {
            co_await db->execute(QStringLiteral("BEGIN EXCLUSIVE"));
            std::exception_ptr upgradeFailure;
            try {
                MigrationOutcome outcome = MigrationOutcome::NotNeeded;
                if (version == 0)
                    co_await createTables(db);
                if (version < kSchemaVersion)
                    outcome = co_await migrate(db, false);
                // A deferred migration keeps the old version so that it is found again.
                if (outcome != MigrationOutcome::Deferred)
                    co_await db->execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
                co_await db->execute(QStringLiteral("COMMIT"));
            } catch (...) {
                upgradeFailure = std::current_exception();
            }
            if (upgradeFailure) {
                try {
                    co_await db->execute(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
                // A table that exists is served as it reads; only a new file must be set up.
                if (version == 0)
                    std::rethrow_exception(upgradeFailure);
                migrationFailed = true;
                _migrationPending = false;
                DebugLog::write(
                    QStringLiteral("DatabaseService: the table migration failed, serving the rows as they are"));
            }
        }
        if (!migrationFailed) {
            try {
                co_await migrateSchemaIfNeeded(db);
            } catch (const std::exception &) {
                _migrationPending = false;
                DebugLog::write(
                    QStringLiteral("DatabaseService: the table migration failed, serving the rows as they are"));
            }
        }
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
    co_await db->execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS VaultItems (id TEXT PRIMARY KEY, encrypted_payload TEXT NOT NULL)"));
}

QCoro::Task<void> DatabaseService::migrateSchemaIfNeeded(std::shared_ptr<VaultDatabase> db)
{
    co_await migrate(db, true);
}

QCoro::Task<DatabaseService::MigrationOutcome> DatabaseService::migrate(std::shared_ptr<VaultDatabase> db,
                                                                        bool ownTransaction)
{
    const auto columns = co_await db->query(QStringLiteral("PRAGMA table_info('VaultItems')"));
    bool hasTitle = false;
    for (const auto &column : columns)
        hasTitle = hasTitle || column.value(1).toString() == QStringLiteral("title");
    const bool hasLegacy = !(co_await db->query(QStringLiteral(
                                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'VaultItems_legacy'")))
                                .isEmpty();
    if (!hasTitle && !hasLegacy) {
        _migrationPending = false;
        co_return MigrationOutcome::NotNeeded;
    }
    // Without the data key the clear metadata could not be folded into the payloads and
    // would be lost; wait for an unlock.
    const auto key = CryptoService::_loadedKey();
    if (!key) {
        _migrationPending = true;
        DebugLog::write(QStringLiteral("DatabaseService: legacy table migration waits for an unlock"));
        co_return MigrationOutcome::Deferred;
    }

    DebugLog::write(
        QStringLiteral("DatabaseService: Migrating legacy plaintext metadata columns to fully encrypted payload..."));
    std::exception_ptr failure;
    bool began = false;
    try {
        if (ownTransaction) {
            co_await db->execute(QStringLiteral("BEGIN IMMEDIATE"));
            began = true;
        }
        if (hasTitle) {
            if (hasLegacy)
                throw VaultStateError("Both the version 1 table and an interrupted migration are present");
            co_await db->execute(QStringLiteral("ALTER TABLE VaultItems RENAME TO VaultItems_legacy"));
        }
        co_await createTables(db);
        const auto legacyRows =
            co_await db->query(QStringLiteral("SELECT id, title, category_type, encrypted_payload, color, created_at, "
                                              "updated_at, deleted FROM VaultItems_legacy"));
        // Rows an earlier, interrupted migration already copied (or that changed since) stay.
        QHash<QString, QString> current;
        const auto currentRows = co_await db->query(QStringLiteral("SELECT id, encrypted_payload FROM VaultItems"));
        for (const auto &row : currentRows)
            current.insert(textOf(row.value(0)), textOf(row.value(1)));

        QList<QVariantList> writes;
        QVariantList done;
        int unreadable = 0;
        for (const auto &row : legacyRows) {
            const QString id = textOf(row.value(0));
            const QString stored = textOf(row.value(3));
            QString payload = stored;
            bool folded = stored.isEmpty();
            if (!stored.isEmpty()) {
                try {
                    auto object = parseObject(CryptoService::_decryptTextWithKey(stored, *key));
                    if (!object)
                        throw VaultStateError("the payload is not a JSON object");
                    (*object)["title"] = textOf(row.value(1)).toStdString();
                    (*object)["category_type"] =
                        (row.value(2).isNull() ? QStringLiteral("credential") : row.value(2).toString()).toStdString();
                    (*object)["color"] = row.value(4).toLongLong();
                    (*object)["created_at"] = row.value(5).toLongLong();
                    (*object)["updated_at"] = row.value(6).toLongLong();
                    (*object)["deleted"] = row.value(7).toLongLong() == 1 ? 1 : 0;
                    payload = CryptoService::_encryptTextWithKey(dump(*object), *key);
                    folded = true;
                } catch (const std::exception &error) {
                    DebugLog::write(QStringLiteral("DatabaseService: Migration row decrypt error: ") + describe(error));
                    ++unreadable;
                }
            }
            const auto existing = current.constFind(id);
            if (existing == current.constEnd() || (folded && *existing == stored && payload != stored))
                writes << QVariantList({id, payload});
            if (folded)
                done << id;
        }
        auto copy = db->run([writes, done](SqlConnection &connection) {
            replaceRows(connection, writes);
            QList<QVariantList> removals;
            for (const QVariant &id : done)
                removals << QVariantList{id};
            connection.executeMany(QStringLiteral("DELETE FROM VaultItems_legacy WHERE id = ?"), removals);
        });
        co_await copy;
        if (unreadable == 0) {
            co_await db->execute(QStringLiteral("DROP TABLE IF EXISTS VaultItems_legacy"));
        } else {
            // Their clear metadata stays in the legacy table rather than being dropped.
            DebugLog::write(
                QStringLiteral("DatabaseService: %1 legacy rows could not be read and were kept").arg(unreadable));
        }
        if (began)
            co_await db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("DatabaseService: migrateSchemaIfNeeded error: ") + describe(error));
        } catch (...) {
        }
        if (began) {
            try {
                co_await db->execute(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    _migrationPending = false;
    DebugLog::write(QStringLiteral("DatabaseService: Migration to fully closed schema completed successfully."));
    co_return MigrationOutcome::Migrated;
}

// ---------------------------------------------------------------- items

QCoro::Task<QList<VaultItem>> DatabaseService::getAllVaultItems(bool includeDeleted)
{
    co_return co_await listVaultItems(includeDeleted, {});
}

QCoro::Task<QList<VaultItem>> DatabaseService::getAllVaultItemsWithPayloads(PayloadVisitor visit)
{
    co_return co_await listVaultItems(false, std::move(visit));
}

QCoro::Task<QList<VaultItem>> DatabaseService::getAllVaultItemsReading(PayloadReader read, MemberVisitor visit)
{
    co_return co_await listVaultItems(false, {}, std::move(read), std::move(visit));
}

QCoro::Task<QList<VaultItem>> DatabaseService::listVaultItems(bool includeDeleted, PayloadVisitor visit,
                                                              PayloadReader read, MemberVisitor visitMembers)
{
    auto db = co_await database();
    // Read once: the listing works on this key from here on.
    const auto key = CryptoService::_loadedKey();
    struct Keyed {
        QString sortKey;
        qsizetype index;
        VaultItem item;
    };
    struct Listing {
        QList<VaultItem> items;
        QStringList failures;
    };
    // Off the window's thread: the SQL worker steps the rows, reader threads decrypt them.
    auto listing = db->run([key, includeDeleted, visit, read, visitMembers](SqlConnection &connection) {
        Listing listing;
        std::vector<Keyed> items;
        // The visitors see one item at a time, and the lists fill one at a time.
        std::mutex collected;
        const auto fail = [&](QString line) {
            const std::lock_guard lock(collected);
            listing.failures << std::move(line);
        };
        const auto readRow = [&](const StoredRow &row) {
            const QString id = QString::fromUtf8(row.id);
            if (row.payload.isEmpty())
                return;
            try {
                if (!key)
                    throw VaultLockedError("Vault is locked");
                QString encrypted;
                QString plain;
                std::optional<nlohmann::ordered_json> object;
                try {
                    if (read) {
                        // The bytes go to the reader as they are: the JSON reader checks their
                        // UTF-8 itself, so no text of them is ever made.
                        const SecureBytes bytes = CryptoService::_decryptBytesWithKey(row.payload, *key);
                        object = read(QByteArrayView(bytes.constData(), bytes.size()));
                    } else {
                        encrypted = QString::fromUtf8(row.payload);
                        plain = CryptoService::_decryptTextWithKey(encrypted, *key);
                    }
                } catch (const std::exception &error) {
                    fail(QStringLiteral("CryptoService: Decryption error: ") + describe(error));
                    throw;
                }
                if (!read)
                    object = parseObject(plain);
                else if (object && !object->is_object())
                    object.reset();
                if (!object)
                    throw VaultStateError("the payload is not a JSON object");
                const auto deletedIt = object->find("deleted");
                const bool deleted = deletedIt != object->end() && isDeletedMark(*deletedIt);
                if (deleted && !includeDeleted)
                    return;
                VaultItem item;
                item.id = id;
                item.title = stringField(*object, "title", QString());
                item.categoryType = stringField(*object, "category_type", QStringLiteral("credential"));
                item.color = integerField(*object, "color");
                item.createdAt = integerField(*object, "created_at");
                item.updatedAt = integerField(*object, "updated_at");
                item.encryptedPayload = read ? QString::fromUtf8(row.payload) : encrypted;
                item.deleted = deleted;
                QString sortKey = item.title.toLower();
                const std::lock_guard lock(collected);
                if (visit)
                    visit(item, *object, plain);
                if (visitMembers)
                    visitMembers(item, *object);
                items.push_back({std::move(sortKey), row.index, std::move(item)});
            } catch (const std::exception &error) {
                fail(QStringLiteral("DatabaseService: Failed to decrypt item ") + id +
                     QStringLiteral(" in getAllVaultItems: ") + describe(error));
            }
        };
        readAllRows(connection, readRow);
        // Equal titles keep the table's order, however the readers shared the rows.
        std::sort(items.begin(), items.end(), [](const Keyed &a, const Keyed &b) {
            const int order = QString::compare(a.sortKey, b.sortKey);
            return order != 0 ? order < 0 : a.index < b.index;
        });
        listing.items.reserve(qsizetype(items.size()));
        for (auto &keyed : items)
            listing.items << std::move(keyed.item);
        return listing;
    });
    Listing listed = co_await listing;
    for (const QString &line : std::as_const(listed.failures))
        DebugLog::write(line);
    co_return std::move(listed.items);
}

QCoro::Task<QHash<QString, qint64>> DatabaseService::getUpdatedTimes()
{
    auto db = co_await database();
    const auto key = CryptoService::_loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    struct Times {
        QHash<QString, qint64> byId;
        int unreadable = 0;
    };
    // As a listing: the decryptions are most of it. Only the one member is read.
    auto read = db->run([key](SqlConnection &connection) {
        Times times;
        std::mutex collected;
        readAllRows(connection, [&](const StoredRow &row) {
            if (row.payload.isEmpty())
                return;
            try {
                const SecureBytes plain = CryptoService::_decryptBytesWithKey(row.payload, *key);
                const auto object = BoundedJson::parseObjectMembers(QByteArrayView(plain.constData(), plain.size()),
                                                                    {"updated_at"}, BoundedJson::Containers::Empty);
                if (!object)
                    throw VaultStateError("the payload is not a JSON object");
                const qint64 updatedAt = integerField(*object, "updated_at");
                const std::lock_guard lock(collected);
                times.byId.insert(QString::fromUtf8(row.id), updatedAt);
            } catch (const std::exception &) {
                const std::lock_guard lock(collected);
                ++times.unreadable;
            }
        });
        return times;
    });
    Times times = co_await read;
    if (times.unreadable > 0)
        DebugLog::write(
            QStringLiteral("DatabaseService: %1 items could not be read for their change times").arg(times.unreadable));
    co_return std::move(times.byId);
}

QCoro::Task<std::optional<VaultItem>> DatabaseService::getVaultItem(QString id)
{
    auto db = co_await database();
    QVariantList byId;
    byId << id;
    const auto rows =
        co_await db->query(QStringLiteral("SELECT id, encrypted_payload FROM VaultItems WHERE id = ?"), byId);
    const auto key = CryptoService::_loadedKey();
    if (rows.isEmpty() || !key)
        co_return std::nullopt;
    const QString payload = textOf(rows.first().value(1));
    if (payload.isEmpty())
        co_return std::nullopt;
    std::optional<VaultItem> result;
    try {
        const auto object = parseObject(CryptoService::_decryptTextWithKey(payload, *key));
        if (object) {
            const auto deletedIt = object->find("deleted");
            VaultItem item;
            item.id = id;
            item.title = stringField(*object, "title", QString());
            item.categoryType = stringField(*object, "category_type", QStringLiteral("credential"));
            item.color = integerField(*object, "color");
            item.createdAt = integerField(*object, "created_at");
            item.updatedAt = integerField(*object, "updated_at");
            item.encryptedPayload = payload;
            item.deleted = deletedIt != object->end() && isDeletedMark(*deletedIt);
            result = item;
        }
    } catch (const std::exception &) {
        // Unreadable rows are treated as missing, as in the listing.
    }
    co_return result;
}

QCoro::Task<QStringList> DatabaseService::getAllVaultItemIds()
{
    auto db = co_await database();
    QStringList ids;
    const auto rows = co_await db->query(QStringLiteral("SELECT id FROM VaultItems"));
    for (const auto &row : rows)
        ids << textOf(row.value(0));
    co_return ids;
}

bool DatabaseService::foldMetadataInto(const VaultItem &item, nlohmann::ordered_json &payload)
{
    bool changed = false;
    auto setIfDifferent = [&](const char *name, const nlohmann::ordered_json &value) {
        const auto it = payload.find(name);
        if (it == payload.end() || *it != value) {
            payload[name] = value;
            changed = true;
        }
    };
    setIfDifferent("title", item.title.toStdString());
    setIfDifferent("category_type", item.categoryType.toStdString());
    setIfDifferent("color", item.color);
    setIfDifferent("created_at", item.createdAt);
    setIfDifferent("updated_at", item.updatedAt);
    const nlohmann::ordered_json expected = item.deleted ? 1 : 0;
    const auto deletedIt = payload.find("deleted");
    if (deletedIt == payload.end() || (*deletedIt != expected && *deletedIt != nlohmann::ordered_json(item.deleted))) {
        payload["deleted"] = expected;
        changed = true;
    }
    return changed;
}

QString DatabaseService::foldMetadata(const VaultItem &item, const SecureBytes &key)
{
    auto object = parseObject(CryptoService::_decryptTextWithKey(item.encryptedPayload, key));
    if (!object)
        throw VaultStateError("the payload is not a JSON object");
    if (!foldMetadataInto(item, *object))
        return item.encryptedPayload;
    return CryptoService::_encryptTextWithKey(dump(*object), key);
}

QString DatabaseService::_ensureMetadataInPayload(const VaultItem &item)
{
    const auto key = CryptoService::_loadedKey();
    if (!key || item.encryptedPayload.isEmpty())
        return item.encryptedPayload;
    try {
        return foldMetadata(item, *key);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("DatabaseService: _ensureMetadataInPayload fallback: ") + describe(error));
        return item.encryptedPayload;
    }
}

QCoro::Task<void> DatabaseService::insertVaultItem(VaultItem item)
{
    auto db = co_await database();
    const QString payload = _ensureMetadataInPayload(item);
    QVariantList arguments;
    arguments << item.id << payload;
    co_await db->execute(kInsert, arguments);
    emit changes();
}

QCoro::Task<void> DatabaseService::insertVaultItems(QList<VaultItem> items)
{
    if (items.isEmpty())
        co_return;
    auto db = co_await database();
    QList<QVariantList> rows;
    rows.reserve(items.size());
    for (const VaultItem &item : items)
        rows << QVariantList{item.id, _ensureMetadataInPayload(item)};
    auto job =
        db->run([rows](SqlConnection &connection) { connection.transaction([&] { replaceRows(connection, rows); }); });
    co_await job;
    emit changes();
}

QCoro::Task<void> DatabaseService::insertVaultItemBatches(BatchSource source, PayloadMetadata metadata)
{
    auto db = co_await database();
    // Read once here: the worker neither reads the loaded key nor writes the log.
    const auto key = metadata == PayloadMetadata::ToFold ? CryptoService::_loadedKey() : nullptr;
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
                    if (key && !payload.isEmpty()) {
                        try {
                            payload = foldMetadata(item, *key);
                        } catch (const std::exception &error) {
                            outcome.foldFailures << describe(error);
                        }
                    }
                    rows << QVariantList{item.id, payload};
                }
                batch.clear();
                replaceRows(connection, rows);
                outcome.wroteAny = outcome.wroteAny || !rows.isEmpty();
            };
            const auto writeSealed = [&](QList<SealedRow> &&sealed) {
                QList<QVariantList> rows;
                rows.reserve(sealed.size());
                for (SealedRow &row : sealed)
                    rows << QVariantList{row.id, QVariant::fromValue(SqlUtf8Text{std::move(row.cipherText)})};
                sealed.clear();
                replaceRows(connection, rows);
                outcome.wroteAny = outcome.wroteAny || !rows.isEmpty();
            };
            const BatchWriter write(writeItems, writeSealed);
            source(write);
        });
        return outcome;
    });
    const Outcome outcome = co_await job;
    for (const QString &failure : outcome.foldFailures)
        DebugLog::write(QStringLiteral("DatabaseService: _ensureMetadataInPayload fallback: ") + failure);
    if (outcome.wroteAny)
        emit changes();
}

QCoro::Task<void> DatabaseService::deleteVaultItem(QString id)
{
    auto db = co_await database();
    QVariantList byId;
    byId << id;
    const auto rows =
        co_await db->query(QStringLiteral("SELECT id, encrypted_payload FROM VaultItems WHERE id = ?"), byId);
    if (rows.isEmpty())
        co_return;
    const QString payload = textOf(rows.first().value(1));
    if (payload.isEmpty()) {
        co_await permanentlyDeleteVaultItem(id);
        co_return;
    }
    const auto key = CryptoService::_loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    nlohmann::ordered_json object;
    try {
        auto stored = parseObject(CryptoService::_decryptTextWithKey(payload, *key));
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
    object["deleted"] = 1;
    object["updated_at"] = _clock.nowMs();
    const QString tombstone = CryptoService::_encryptTextWithKey(dump(object), *key);
    QVariantList update;
    update << tombstone << id;
    co_await db->execute(QStringLiteral("UPDATE VaultItems SET encrypted_payload = ? WHERE id = ?"), update);
    emit changes();
}

QCoro::Task<void> DatabaseService::permanentlyDeleteVaultItem(QString id)
{
    auto db = co_await database();
    QVariantList arguments;
    arguments << id;
    co_await db->execute(kDelete, arguments);
    emit changes();
}

QCoro::Task<void> DatabaseService::permanentlyDeleteVaultItems(QStringList ids)
{
    if (ids.isEmpty())
        co_return;
    auto db = co_await database();
    QList<QVariantList> rows;
    for (const QString &id : ids)
        rows << QVariantList{id};
    co_await db->executeBatch(kDelete, rows);
    emit changes();
}

// ---------------------------------------------------------------- close after a lock

void DatabaseService::_closeAfterLock()
{
    _closeTimer.start();
}

QCoro::Task<void> DatabaseService::closeAfterLockFired()
{
    if (CryptoService::isUnlocked() || !_database)
        co_return;
    auto db = std::move(_database);
    _database.reset();
    CryptoService::_clearOpenDbKey();
    try {
        co_await db->close();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("DatabaseService: close after lock failed: ") + describe(error));
    }
}
