#include "services/vault/VaultItemListing.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonMemberStreams.h"
#include "core/JsonTreeBuilder.h"
#include "core/async/ChunkPipeline.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/StrictText.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/StoredPayload.h"
#include "services/vault/VaultItemTable.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"

#include <QThread>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <vector>

// Reads the rows of one listing on the reader threads and keeps the items; the visitors see one
// item at a time, and the lists fill one at a time.
class VaultItemListing::Collector {
public:
    Collector(std::shared_ptr<const SecureBytes> key, const Request &request)
        : m_key(std::move(key)), m_request(request)
    {
    }

    // One chunk's rows, decrypted one after another in the opener's one buffer. What they give is
    // handed to the visitors and the list in batches, under one lock each: a lock taken per item
    // kept the readers waking each other up.
    void read(std::span<const StoredRow> rows)
    {
        std::optional<CipherText::BatchOpener> opener;
        Batch batch;
        batch.rows.reserve(rows.size());
        for (const StoredRow &row : rows)
            read(row, opener, batch);
        hand(batch);
    }

    // The items sorted by lower-cased title, equal titles in the table's order however the
    // readers shared the rows; and the lines to log.
    Listing finish()
    {
        // Positions are sorted, not the items: an item is many times the size of its position.
        std::vector<std::uint32_t> order(m_items.size());
        std::iota(order.begin(), order.end(), 0U);
        std::sort(order.begin(), order.end(), [this](std::uint32_t left, std::uint32_t right) {
            const Keyed &a = m_items[left];
            const Keyed &b = m_items[right];
            const int compared = QString::compare(a.sortKey, b.sortKey);
            return compared != 0 ? compared < 0 : a.index < b.index;
        });
        m_listing.items.reserve(qsizetype(m_items.size()));
        if (m_request.listedRows)
            m_request.listedRows->reserve(m_items.size());
        for (const std::uint32_t position : order) {
            Keyed &keyed = m_items[position];
            m_listing.items << std::move(keyed.item);
            if (m_request.listedRows)
                m_request.listedRows->push_back(keyed.index);
        }
        return std::move(m_listing);
    }

private:
    struct Keyed {
        QString sortKey;
        qsizetype index;
        VaultItem item;
    };
    // Decoded rows waiting for the lock, with what their visitors are given.
    struct Decoded {
        Keyed keyed;
        nlohmann::ordered_json object;
        QString plain;
    };
    struct Batch {
        std::vector<Decoded> rows;
        qsizetype bytes = 0;
    };
    // Payloads of a few hundred kilobytes wait one by one, not a chunk of them at once.
    static constexpr qsizetype kBatchBytes = 1 << 20;

    void read(const StoredRow &row, std::optional<CipherText::BatchOpener> &opener, Batch &batch)
    {
        if (row.payload.isEmpty())
            return;
        const QString id = QString::fromUtf8(row.id);
        try {
            if (!m_key)
                throw VaultLockedError("Vault is locked");
            QString plain;
            QByteArrayView bytes;
            auto object = decode(row, opener, plain, bytes);
            if (!object)
                throw VaultStateError("the payload is not a JSON object");
            const bool deleted = StoredPayload::isDeleted(*object);
            if (deleted && !m_request.includeDeleted)
                return;
            // The items of a reader's listing carry no payload. The others keep the stored text,
            // which is base64 (ASCII) once it has been decrypted.
            QString encrypted = m_request.read ? QString() : QString::fromLatin1(row.payload);
            VaultItem item = StoredPayload::itemOf(id, *object, std::move(encrypted), deleted);
            if (m_request.read && m_request.visitPlain)
                m_request.visitPlain(item, bytes);
            keep(std::move(item), std::move(*object), std::move(plain), row.index, batch);
        } catch (const std::exception &error) {
            fail(QStringLiteral("DatabaseService: Failed to decrypt item ") + id +
                 QStringLiteral(" in getAllVaultItems: ") + describe(error));
        }
    }

    // The row's payload decrypted from its stored bytes and decoded as an object; nothing when it
    // is not one. With a reader the plaintext goes to it as bytes, and no text of it is made;
    // without one it is also decoded as a text, which stays in `plain` for the visitor. The bytes
    // stay in the opener's buffer until its next row.
    std::optional<nlohmann::ordered_json> decode(const StoredRow &row, std::optional<CipherText::BatchOpener> &opener,
                                                 QString &plain, QByteArrayView &bytes)
    {
        try {
            if (!opener)
                opener.emplace(*m_key);
            bytes = opener->open(row.payload);
            if (!m_request.read) {
                auto text = StrictText::fromUtf8(QByteArray::fromRawData(bytes.data(), bytes.size()));
                if (!text)
                    throw CryptoError("Decrypted text is not valid UTF-8");
                plain = std::move(*text);
            }
        } catch (const std::exception &error) {
            fail(QStringLiteral("CryptoService: Decryption error: ") + describe(error));
            throw;
        }
        // The JSON reader checks the bytes' UTF-8 itself.
        std::optional<nlohmann::ordered_json> object =
            m_request.read ? m_request.read(bytes) : BoundedJson::parse(bytes);
        if (object && !object->is_object())
            object.reset();
        return object;
    }

    void keep(VaultItem item, nlohmann::ordered_json object, QString plain, qsizetype index, Batch &batch)
    {
        QString sortKey = item.title.toLower();
        batch.bytes += plain.size() * qsizetype(sizeof(QChar)) + item.encryptedPayload.size();
        // The visitors alone need the object and the text.
        if (!m_request.visit && !m_request.visitMembers)
            object = nlohmann::ordered_json();
        batch.rows.push_back({{std::move(sortKey), index, std::move(item)}, std::move(object), std::move(plain)});
        if (batch.bytes >= kBatchBytes)
            hand(batch);
    }

    void hand(Batch &batch)
    {
        if (batch.rows.empty())
            return;
        {
            const std::lock_guard lock(m_collected);
            for (Decoded &row : batch.rows) {
                if (m_request.visit)
                    m_request.visit(row.keyed.item, row.object, row.plain);
                if (m_request.visitMembers)
                    m_request.visitMembers(row.keyed.item, row.keyed.index, row.keyed.sortKey, row.object);
                m_items.push_back(std::move(row.keyed));
            }
        }
        batch.rows.clear();
        batch.bytes = 0;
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

// Rows as SQLCipher steps them, their texts copied one after another into one buffer: a chunk
// costs one allocation or two, not two per row.
class VaultItemListing::RowChunk {
public:
    explicit RowChunk(qsizetype rows = 0)
    {
        m_spans.reserve(std::size_t(rows));
        m_bytes.reserve(rows * kBytesPerRow);
    }

    void add(QByteArrayView id, QByteArrayView payload, qsizetype index)
    {
        const qsizetype at = m_bytes.size();
        m_bytes.append(id.data(), id.size()).append(payload.data(), payload.size());
        m_spans.push_back({at, id.size(), payload.size(), index});
    }
    std::size_t size() const { return m_spans.size(); }

    // The rows, as views into the chunk's bytes.
    std::vector<StoredRow> rows() const
    {
        std::vector<StoredRow> rows;
        rows.reserve(m_spans.size());
        for (const Span &span : m_spans)
            rows.push_back({QByteArrayView(m_bytes.constData() + span.at, span.idSize),
                            QByteArrayView(m_bytes.constData() + span.at + span.idSize, span.payloadSize), span.index});
        return rows;
    }

private:
    // About what an item of a kilobyte or two takes with its id: the buffer rarely grows.
    static constexpr qsizetype kBytesPerRow = 2048;
    struct Span {
        qsizetype at;
        qsizetype idSize;
        qsizetype payloadSize;
        qsizetype index;
    };
    QByteArray m_bytes;
    std::vector<Span> m_spans;
};

void VaultItemListing::readAllRows(SqlConnection &connection,
                                   const std::function<void(std::span<const StoredRow>)> &read)
{
    constexpr qsizetype kRowsPerChunk = 256;
    // At least two readers, also on two cores: one reader alone was slower than SQLCipher's
    // stepping, which waits for no one; more than three only share its wait.
    const int readers = std::clamp(QThread::idealThreadCount(), 2, 3);
    ChunkPipeline<RowChunk> rows(
        [&read](RowChunk &&chunk) {
            const std::vector<StoredRow> stored = chunk.rows();
            read(stored);
        },
        readers);
    RowChunk chunk(kRowsPerChunk);
    qsizetype index = 0;
    connection.forEachRow(VaultItemTable::kSelectAllRows, {}, [&](const SqlRowView &row) {
        chunk.add(row.text(0), row.text(1), index++);
        if (qsizetype(chunk.size()) == kRowsPerChunk) {
            rows.push(std::move(chunk));
            chunk = RowChunk(kRowsPerChunk);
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
        readAllRows(connection, [&collector](std::span<const StoredRow> rows) { collector.read(rows); });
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
        readAllRows(connection, [&](std::span<const StoredRow> rows) {
            std::optional<CipherText::BatchOpener> opener;
            for (const StoredRow &row : rows) {
                if (row.payload.isEmpty())
                    continue;
                try {
                    if (!opener)
                        opener.emplace(*key);
                    const auto object = BoundedJson::parseObjectMembers(opener->open(row.payload), {"updated_at"},
                                                                        BoundedJson::Containers::Empty);
                    if (!object)
                        throw VaultStateError("the payload is not a JSON object");
                    const qint64 updatedAt = StoredPayload::integerField(*object, "updated_at");
                    const std::lock_guard lock(collected);
                    times.byId.insert(QString::fromUtf8(row.id), updatedAt);
                } catch (const std::exception &) {
                    const std::lock_guard lock(collected);
                    ++times.unreadable;
                }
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
