#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/sql/VaultDatabase.h"
#include "models/VaultItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <vector>

// The store's listings: every row of the table read off the window's thread, the SQL worker
// stepping the rows while reader threads of their own decrypt and parse them in chunks.
class VaultItemListing {
public:
    // Called for each listed item with its decrypted payload (parsed, and as the decrypted text),
    // on a reader thread: it must only read its arguments and write what the caller owns alone
    // until the listing completes.
    using PayloadVisitor =
        std::function<void(const VaultItem &item, const nlohmann::ordered_json &payload, const QString &plain)>;
    // Reads a decrypted payload (its UTF-8 bytes) into an object that holds at least the members
    // the listing reads; none when it is not a well-formed object.
    using PayloadReader = std::function<std::optional<nlohmann::ordered_json>(QByteArrayView plain)>;
    // Gets the item's title folded for sorting and search (lower case) beside what the reader kept:
    // the title is folded once. `row` is the item's place in the table's order, from 0, one each:
    // what the visitor keeps by it it finds again through Request::listedRows.
    using MemberVisitor = std::function<void(const VaultItem &item, qsizetype row, const QString &foldedTitle,
                                             const nlohmann::ordered_json &members)>;
    // Gets each listed item with its decrypted payload as bytes (valid UTF-8 of one JSON object),
    // on its reader thread while the other readers run: it guards what it shares, and the bytes
    // live only for the call.
    using PlainVisitor = std::function<void(const VaultItem &item, QByteArrayView plain)>;

    // What one listing keeps and hands on. With `read`, each payload is read by it alone (never
    // as a text), `visitMembers` gets what it kept, and the items carry no payload (a list shows
    // what was read; whoever needs more reads the item from the store); otherwise `visit` gets
    // the whole payload and the items carry theirs. `visitPlain` (with `read`) also gets each
    // payload's decrypted bytes.
    struct Request {
        bool includeDeleted = false;
        PayloadVisitor visit;
        PayloadReader read;
        MemberVisitor visitMembers;
        PlainVisitor visitPlain;
        // When given, filled with each listed item's row (as visitMembers saw it), in the order of
        // the listed items.
        std::shared_ptr<std::vector<qsizetype>> listedRows;
    };

    // Decrypted items of the open database under the loaded data key, sorted by lower-cased
    // title (equal titles in the table's order); rows that cannot be read are skipped and logged.
    static QCoro::Task<QList<VaultItem>> list(std::shared_ptr<VaultDatabase> db, Request request);
    // Every readable item's last change time by id, tombstones included. Throws VaultLockedError
    // while no data key is loaded.
    static QCoro::Task<QHash<QString, qint64>> updatedTimes(std::shared_ptr<VaultDatabase> db);

private:
    // A row of the table as stepped, and its place in the table's order; its texts stand in the
    // bytes of the chunk it came in.
    struct StoredRow {
        QByteArrayView id;
        QByteArrayView payload;
        qsizetype index;
    };
    class RowChunk;
    struct Listing {
        QList<VaultItem> items;
        QStringList failures;
    };
    class Collector;

    // Every row of the table handed to read on reader threads, a chunk of rows at a time, while
    // SQLCipher steps the next ones. read runs on several threads at once and guards what it
    // shares; what it keeps of one chunk (a decryption buffer) it may reuse for every row of it.
    static void readAllRows(SqlConnection &connection,
                            const std::function<void(std::span<const StoredRow> rows)> &read);
};
