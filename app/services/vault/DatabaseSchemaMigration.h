#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/sql/VaultDatabase.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QVariant>
#include <memory>

// The item table's definition and its versions: creates the table of a new file, and moves a
// version 1 table (metadata in clear columns) into the encrypted payloads. The move needs the
// data key; a locked open postpones it to the first access after an unlock.
class DatabaseSchemaMigration {
public:
    static constexpr int kSchemaVersion = 2;
    enum class Outcome { NotNeeded, Migrated, Deferred };

    static QCoro::Task<void> createTables(std::shared_ptr<VaultDatabase> db);
    // The schema steps of an open, after the key: the version step inside one exclusive
    // transaction, then the migration check. Throws only when a new file cannot be set up; a
    // failed migration is logged and the rows are served as they read.
    QCoro::Task<void> prepareAtOpen(std::shared_ptr<VaultDatabase> db);
    // The migration in a transaction of its own. Throws on failure (logged), leaving the file as
    // it was.
    QCoro::Task<void> migrateIfNeeded(std::shared_ptr<VaultDatabase> db);
    // A migration that a locked open postponed waits for an unlock.
    bool isPending() const { return m_pending; }
    // Runs the postponed migration; a failure is logged and ends the wait, serving the rows as
    // they are until the next open tries again.
    QCoro::Task<void> runPostponed(std::shared_ptr<VaultDatabase> db);

private:
    // What the file holds of version 1: its table (with the "title" column), and the table an
    // interrupted migration left.
    struct LegacyTables {
        bool withTitle = false;
        bool interrupted = false;
    };
    // The version 1 rows moved into payloads: the (id, payload) rows to write, the ids done, and
    // how many could not be read (their clear metadata is kept).
    struct LegacyCopy {
        QList<QVariantList> writes;
        QVariantList done;
        int unreadable = 0;
    };

    // Returns false when the version step failed on a table that exists (logged).
    QCoro::Task<bool> upgradeVersion(std::shared_ptr<VaultDatabase> db, int version);
    QCoro::Task<Outcome> migrate(std::shared_ptr<VaultDatabase> db, bool ownTransaction);
    static QCoro::Task<LegacyTables> findLegacyTables(std::shared_ptr<VaultDatabase> db);
    static QCoro::Task<void> moveLegacyRows(std::shared_ptr<VaultDatabase> db, LegacyTables found,
                                            std::shared_ptr<const SecureBytes> key);
    static LegacyCopy foldLegacyRows(const QList<QVariantList> &legacyRows, const QHash<QString, QString> &current,
                                     const SecureBytes &key);
    // Logs the migration's failure and rolls its own transaction back.
    static QCoro::Task<void> abandon(std::shared_ptr<VaultDatabase> db, std::exception_ptr failure, bool began);
    void serveRowsAsTheyAre();

    bool m_pending = false;
};
