/*
 * Keeps the VaultItems table at schema version 2. prepareAtOpen reads the user version, runs the
 * version step inside an exclusive transaction when it differs, and then checks for version 1
 * leftovers. In a move, a version 1 table with metadata in clear columns is renamed to
 * VaultItems_legacy and a new table is created. Each legacy row's metadata is then folded into its
 * decrypted payload, which is sealed again under the data key. Rows that are done are removed from
 * the legacy table, which is dropped only when every row could be read. Without a loaded key the
 * move is deferred, and m_pending tells the caller to run it after an unlock.
 */
#include "services/vault/DatabaseSchemaMigration.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/StoredPayload.h"
#include "services/vault/VaultItemTable.h"
#include "services/vault/VaultStateError.h"

#include <nlohmann/json.hpp>

QCoro::Task<void> DatabaseSchemaMigration::createTables(std::shared_ptr<VaultDatabase> db)
{
    co_await db->execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS VaultItems (id TEXT PRIMARY KEY, encrypted_payload TEXT NOT NULL)"));
}

QCoro::Task<void> DatabaseSchemaMigration::prepareAtOpen(std::shared_ptr<VaultDatabase> db)
{
    const int version = co_await db->userVersion();
    bool migrationFailed = false;
    if (version != kSchemaVersion) {
        // upgradeVersion returns false only after it has already logged the failure and cleared
        // m_pending, so the migration check is skipped.
        const bool upgraded = co_await upgradeVersion(db, version);
        migrationFailed = !upgraded;
    }
    if (!migrationFailed) {
        try {
            // Runs after a successful version step too: a legacy table left by an interrupted move
            // is found here even at version 2 and finished in a transaction of its own. After a
            // migration inside the version step, it finds nothing and returns at once.
            co_await migrateIfNeeded(db);
        } catch (const std::exception &) {
            serveRowsAsTheyAre();
        }
    }
}

QCoro::Task<bool> DatabaseSchemaMigration::upgradeVersion(std::shared_ptr<VaultDatabase> db, int version)
{
    // EXCLUSIVE holds the file for the whole step, so the new table, the migration and the version
    // write commit together or not at all.
    co_await db->execute(QStringLiteral("BEGIN EXCLUSIVE"));
    std::exception_ptr upgradeFailure;
    try {
        Outcome outcome = Outcome::NotNeeded;
        // Version 0 is a file with no version set: its table is created before anything else.
        if (version == 0)
            co_await createTables(db);
        // ownTransaction is false because the exclusive transaction above already encloses the
        // migration.
        if (version < kSchemaVersion)
            outcome = co_await migrate(db, false);
        // A deferred migration keeps the old version so that it is found again.
        if (outcome != Outcome::Deferred)
            co_await db->execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        co_await db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        upgradeFailure = std::current_exception();
    }
    if (!upgradeFailure)
        co_return true;
    // A failing rollback is ignored, so the step's own failure is what gets reported.
    try {
        co_await db->execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    // A table that exists is served as it reads; only a new file must be set up.
    if (version == 0)
        std::rethrow_exception(upgradeFailure);
    // A version 1 file whose step fails is rolled back, stays at version 1 with its title column,
    // and the open goes on.
    serveRowsAsTheyAre();
    co_return false;
}

void DatabaseSchemaMigration::serveRowsAsTheyAre()
{
    // With m_pending cleared, DatabaseService does not retry the migration before the next open.
    m_pending = false;
    DebugLog::write(QStringLiteral("DatabaseService: the table migration failed, serving the rows as they are"));
}

QCoro::Task<void> DatabaseSchemaMigration::migrateIfNeeded(std::shared_ptr<VaultDatabase> db)
{
    co_await migrate(db, true);
}

QCoro::Task<void> DatabaseSchemaMigration::runPostponed(std::shared_ptr<VaultDatabase> db)
{
    try {
        co_await migrateIfNeeded(db);
    } catch (const std::exception &error) {
        // The rows stay where they are and are served as they read; the next open tries again.
        m_pending = false;
        DebugLog::write(QStringLiteral("DatabaseService: the table migration failed, serving the rows as they are: ") +
                        describe(error));
    }
}

QCoro::Task<DatabaseSchemaMigration::Outcome> DatabaseSchemaMigration::migrate(std::shared_ptr<VaultDatabase> db,
                                                                               bool ownTransaction)
{
    const LegacyTables found = co_await findLegacyTables(db);
    // Neither a title column nor a legacy table: the schema is already current.
    if (!found.withTitle && !found.interrupted) {
        m_pending = false;
        co_return Outcome::NotNeeded;
    }
    // Without the data key the clear metadata could not be folded into the payloads and
    // would be lost; wait for an unlock.
    const auto key = CryptoService::loadedKey();
    if (!key) {
        m_pending = true;
        DebugLog::write(QStringLiteral("DatabaseService: legacy table migration waits for an unlock"));
        co_return Outcome::Deferred;
    }

    DebugLog::write(
        QStringLiteral("DatabaseService: Migrating legacy plaintext metadata columns to fully encrypted payload..."));
    std::exception_ptr failure;
    bool began = false;
    try {
        // At open, the version step's transaction already encloses this call. A postponed run
        // opens an IMMEDIATE one, which takes the write lock at once.
        if (ownTransaction) {
            co_await db->execute(QStringLiteral("BEGIN IMMEDIATE"));
            began = true;
        }
        co_await moveLegacyRows(db, found, key);
        if (began)
            co_await db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // abandon rolls back only a transaction this call began. An enclosing one is rolled back
        // by upgradeVersion when the rethrown failure reaches it.
        co_await abandon(db, failure, began);
        std::rethrow_exception(failure);
    }
    m_pending = false;
    DebugLog::write(QStringLiteral("DatabaseService: Migration to fully closed schema completed successfully."));
    co_return Outcome::Migrated;
}

QCoro::Task<DatabaseSchemaMigration::LegacyTables>
DatabaseSchemaMigration::findLegacyTables(std::shared_ptr<VaultDatabase> db)
{
    LegacyTables found;
    const auto columns = co_await db->query(QStringLiteral("PRAGMA table_info('VaultItems')"));
    // table_info returns one row per column, with the name at index 1; an absent table returns no
    // rows and leaves withTitle false.
    for (const auto &column : columns)
        found.withTitle = found.withTitle || column.value(1).toString() == QStringLiteral("title");
    const auto legacy = co_await db->query(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'VaultItems_legacy'"));
    found.interrupted = !legacy.isEmpty();
    co_return found;
}

QCoro::Task<void> DatabaseSchemaMigration::moveLegacyRows(std::shared_ptr<VaultDatabase> db, LegacyTables found,
                                                          std::shared_ptr<const SecureBytes> key)
{
    if (found.withTitle) {
        // Both tables present would give two sources for the same ids, so the move refuses rather
        // than choosing between them.
        if (found.interrupted)
            throw VaultStateError("Both the version 1 table and an interrupted migration are present");
        // After this rename a stop leaves VaultItems_legacy, which findLegacyTables reports as
        // interrupted; the next run resumes from it.
        co_await db->execute(QStringLiteral("ALTER TABLE VaultItems RENAME TO VaultItems_legacy"));
    }
    // IF NOT EXISTS lets a resumed run keep the rows an earlier run already wrote.
    co_await createTables(db);
    const auto legacyRows =
        co_await db->query(QStringLiteral("SELECT id, title, category_type, encrypted_payload, color, created_at, "
                                          "updated_at, deleted FROM VaultItems_legacy"));
    // Rows an earlier, interrupted migration already copied (or that changed since) stay.
    QHash<QString, QString> current;
    const auto currentRows = co_await db->query(VaultItemTable::kSelectAllRows);
    for (const auto &row : currentRows)
        current.insert(VaultItemTable::textOf(row.value(0)), VaultItemTable::textOf(row.value(1)));

    const LegacyCopy copied = foldLegacyRows(legacyRows, current, *key);
    // The copies and the deletion of the done legacy rows run as one job, inside the transaction
    // that encloses the move.
    auto copy = db->run([writes = copied.writes, done = copied.done](SqlConnection &connection) {
        VaultItemTable::replaceRows(connection, writes);
        QList<QVariantList> removals;
        for (const QVariant &id : done)
            removals << QVariantList{id};
        connection.executeMany(QStringLiteral("DELETE FROM VaultItems_legacy WHERE id = ?"), removals);
    });
    co_await copy;
    // With unreadable rows the legacy table survives, so the next open finds it as interrupted and
    // tries those rows again.
    if (copied.unreadable == 0) {
        co_await db->execute(QStringLiteral("DROP TABLE IF EXISTS VaultItems_legacy"));
    } else {
        // Their clear metadata stays in the legacy table rather than being dropped.
        DebugLog::write(
            QStringLiteral("DatabaseService: %1 legacy rows could not be read and were kept").arg(copied.unreadable));
    }
}

DatabaseSchemaMigration::LegacyCopy DatabaseSchemaMigration::foldLegacyRows(const QList<QVariantList> &legacyRows,
                                                                            const QHash<QString, QString> &current,
                                                                            const SecureBytes &key)
{
    using VaultItemTable::textOf;
    LegacyCopy copy;
    for (const auto &row : legacyRows) {
        const QString id = textOf(row.value(0));
        const QString stored = textOf(row.value(3));
        QString payload = stored;
        // A row with no stored payload has nothing to fold and counts as done.
        bool folded = stored.isEmpty();
        if (!stored.isEmpty()) {
            try {
                auto object = StoredPayload::parseObject(CipherText::openText(stored, key));
                if (!object)
                    throw VaultStateError("the payload is not a JSON object");
                (*object)["title"] = textOf(row.value(1)).toStdString();
                (*object)["category_type"] =
                    (row.value(2).isNull() ? QStringLiteral("credential") : row.value(2).toString()).toStdString();
                (*object)["color"] = row.value(4).toLongLong();
                (*object)["created_at"] = row.value(5).toLongLong();
                (*object)["updated_at"] = row.value(6).toLongLong();
                (*object)["deleted"] = row.value(7).toLongLong() == 1 ? 1 : 0;
                payload = CipherText::sealText(StoredPayload::dump(*object), key);
                folded = true;
            } catch (const std::exception &error) {
                DebugLog::write(QStringLiteral("DatabaseService: Migration row decrypt error: ") + describe(error));
                ++copy.unreadable;
            }
        }
        const auto existing = current.constFind(id);
        // Written when the id is absent from the new table, or when it is present holding exactly
        // the old payload and folding changed it. A row whose current payload differs (copied by
        // an earlier run, or changed since) is kept. An unreadable row is still copied when
        // absent, unchanged, but is not marked done.
        if (existing == current.constEnd() || (folded && *existing == stored && payload != stored))
            copy.writes << QVariantList({id, payload});
        if (folded)
            copy.done << id;
    }
    return copy;
}

QCoro::Task<void> DatabaseSchemaMigration::abandon(std::shared_ptr<VaultDatabase> db, std::exception_ptr failure,
                                                   bool began)
{
    try {
        // Rethrown only to reach the message of a std::exception; a failure of any other type is
        // not logged.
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
}
