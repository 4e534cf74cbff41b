#include "services/vault/VaultItemListing.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonMemberStreams.h"
#include "core/async/ChunkPipeline.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/StoredPayload.h"
#include "services/vault/VaultItemTable.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"

#include <QThread>
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

// Reads the rows of one listing on the reader threads and keeps the items; the visitors see one
// item at a time, and the lists fill one at a time.
class VaultItemListing::Collector {
public:
    Collector(std::shared_ptr<const SecureBytes> key, const Request &request)
        : m_key(std::move(key)), m_request(request)
    {
    }

    void read(const StoredRow &row)
    {
        const QString id = QString::fromUtf8(row.id);
        if (row.payload.isEmpty())
            return;
        try {
            if (!m_key)
                throw VaultLockedError("Vault is locked");
            QString encrypted;
            QString plain;
            const auto object = decode(row, encrypted, plain);
            if (!object)
                throw VaultStateError("the payload is not a JSON object");
            const bool deleted = StoredPayload::isDeleted(*object);
            if (deleted && !m_request.includeDeleted)
                return;
            keep(StoredPayload::itemOf(id, *object, m_request.read ? QString::fromUtf8(row.payload) : encrypted,
                                       deleted),
                 *object, plain, row.index);
        } catch (const std::exception &error) {
            fail(QStringLiteral("DatabaseService: Failed to decrypt item ") + id +
                 QStringLiteral(" in getAllVaultItems: ") + describe(error));
        }
    }

    // The items sorted by lower-cased title, equal titles in the table's order however the
    // readers shared the rows; and the lines to log.
    Listing finish()
    {
        std::sort(m_items.begin(), m_items.end(), [](const Keyed &a, const Keyed &b) {
            const int order = QString::compare(a.sortKey, b.sortKey);
            return order != 0 ? order < 0 : a.index < b.index;
        });
        m_listing.items.reserve(qsizetype(m_items.size()));
        for (auto &keyed : m_items)
            m_listing.items << std::move(keyed.item);
        return std::move(m_listing);
    }

private:
    struct Keyed {
        QString sortKey;
        qsizetype index;
        VaultItem item;
    };

    // The row's payload decrypted and decoded as an object; nothing when it is not one. Without a
    // reader it is decrypted as a text, which stays in `plain` (and the stored text in
    // `encrypted`) for the visitor.
    std::optional<nlohmann::ordered_json> decode(const StoredRow &row, QString &encrypted, QString &plain)
    {
        std::optional<nlohmann::ordered_json> object;
        try {
            if (m_request.read) {
                // The bytes go to the reader as they are: the JSON reader checks their UTF-8
                // itself, so no text of them is ever made.
                const SecureBytes bytes = CipherText::openBytes(row.payload, *m_key);
                object = m_request.read(QByteArrayView(bytes.constData(), bytes.size()));
            } else {
                encrypted = QString::fromUtf8(row.payload);
                plain = CipherText::openText(encrypted, *m_key);
            }
        } catch (const std::exception &error) {
            fail(QStringLiteral("CryptoService: Decryption error: ") + describe(error));
            throw;
        }
        if (!m_request.read)
            object = StoredPayload::parseObject(plain);
        else if (object && !object->is_object())
            object.reset();
        return object;
    }

    void keep(VaultItem item, const nlohmann::ordered_json &object, const QString &plain, qsizetype index)
    {
        QString sortKey = item.title.toLower();
        const std::lock_guard lock(m_collected);
        if (m_request.visit)
            m_request.visit(item, object, plain);
        if (m_request.visitMembers)
            m_request.visitMembers(item, sortKey, object);
        m_items.push_back({std::move(sortKey), index, std::move(item)});
    }

    void fail(QString line)
    {
        const std::lock_guard lock(m_collected);
        m_listing.failures << std::move(line);
    }

    const std::shared_ptr<const SecureBytes> m_key;
    const Request &m_request;
    std::mutex m_collected;
    std::vector<Keyed> m_items;
    Listing m_listing;
};

void VaultItemListing::readAllRows(SqlConnection &connection, const std::function<void(const StoredRow &)> &read)
{
    constexpr std::size_t kRowsPerChunk = 256;
    // At least two readers, also on two cores: one reader alone was slower than SQLCipher's
    // stepping, which waits for no one; more than three only share its wait.
    const int readers = std::clamp(QThread::idealThreadCount(), 2, 3);
    ChunkPipeline<std::vector<StoredRow>> rows(
        [&read](std::vector<StoredRow> &&chunk) {
            for (const StoredRow &row : chunk)
                read(row);
        },
        readers);
    std::vector<StoredRow> chunk;
    chunk.reserve(kRowsPerChunk);
    qsizetype index = 0;
    connection.forEachRow(VaultItemTable::kSelectAllRows, {}, [&](const SqlRowView &row) {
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

QCoro::Task<QList<VaultItem>> VaultItemListing::list(std::shared_ptr<VaultDatabase> db, Request request)
{
    // Read once: the listing works on this key from here on.
    const auto key = CryptoService::loadedKey();
    // Off the window's thread: the SQL worker steps the rows, reader threads decrypt them.
    auto listing = db->run([key, request](SqlConnection &connection) {
        Collector collector(key, request);
        readAllRows(connection, [&collector](const StoredRow &row) { collector.read(row); });
        return collector.finish();
    });
    Listing listed = co_await listing;
    for (const QString &line : std::as_const(listed.failures))
        DebugLog::write(line);
    co_return std::move(listed.items);
}

QCoro::Task<QHash<QString, qint64>> VaultItemListing::updatedTimes(std::shared_ptr<VaultDatabase> db)
{
    const auto key = CryptoService::loadedKey();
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
                const SecureBytes plain = CipherText::openBytes(row.payload, *key);
                const auto object = BoundedJson::parseObjectMembers(QByteArrayView(plain.constData(), plain.size()),
                                                                    {"updated_at"}, BoundedJson::Containers::Empty);
                if (!object)
                    throw VaultStateError("the payload is not a JSON object");
                const qint64 updatedAt = StoredPayload::integerField(*object, "updated_at");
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
