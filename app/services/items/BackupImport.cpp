#include "services/items/BackupImport.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonMemberStreams.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureBytes.h"
#include "core/sql/StorageFailure.h"
#include "models/VaultItem.h"
#include "services/items/BackupFileFormat.h"
#include "services/items/BackupImportBatch.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseService.h"
#include "services/vault/KdfService.h"
#include "services/vault/PayloadMetadataFolding.h"

#include <QHash>
#include <array>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

using BackupFileFormat::FormatError;

struct BackupImport::Pass {
    std::shared_ptr<const SecureBytes> key;
    SecureBytes plain;
    qint64 version = 0;
    QHash<QString, qint64> localUpdatedAt;
    std::size_t listOccurrences = 0;
    qsizetype total = 0;
    int imported = 0;
    int kept = 0;
    int unreadable = 0;
};

namespace {

using json = nlohmann::ordered_json;

// Reads the elements of a file's item list as they are handed over, and hands the items that
// win over the stored ones to the batch: each is checked and converted as it is read.
class BackupItemReader {
public:
    BackupItemReader(BackupImport::Pass &pass, BackupImportBatch &batch) : m_pass(pass), m_batch(batch) {}

    // Reads one element; false, keeping its failure, when it does not read.
    bool visit(BoundedJson::ListElement &element)
    {
        bool read = true;
        try {
            readItem(element);
        } catch (...) {
            m_failure = std::current_exception();
            read = false;
        }
        // The decrypted payload text is a secret: it leaves no copy behind.
        if (json *const it = element.member(BackupFileFormat::kPayloadMember); it && it->is_string())
            BackupFileFormat::wipe(it->get_ref<std::string &>());
        return read;
    }

    void rethrowFailure() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    void readItem(BoundedJson::ListElement &element)
    {
        ++m_pass.total;
        if (!element.isObject)
            throw FormatError("A backup item is not an object");
        // The item's map is the members before "payload".
        std::array<const json *, std::size(VaultItem::kMapKeys)> map{};
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = element.member(i);
        VaultItem item = VaultItem::fromMembers(map);
        std::string payload;
        std::optional<BoundedJson::MemberPlaces> metadata; // where the payload's metadata members stand
        // The payload leaves no copy behind, whatever way this ends.
        const BackupFileFormat::WipeOnExit wipePayload{payload};
        const bool readable =
            m_pass.version == 3 ? takePlainPayload(element, payload, metadata) : decryptsWithTheDataKey(item);
        if (!readable) {
            ++m_pass.unreadable;
            return;
        }
        const std::optional<qint64> local = localUpdatedAt(item.id);
        if (!local || item.updatedAt >= *local) {
            m_batch.add(std::move(item), std::move(payload), std::move(metadata));
            ++m_pass.imported;
        } else {
            ++m_pass.kept;
        }
    }

    // A version 3 item's payload in the clear, moved out of the element, and where the members
    // of it that hold the item's metadata stand. False when the payload is unreadable.
    static bool takePlainPayload(BoundedJson::ListElement &element, std::string &payload,
                                 std::optional<BoundedJson::MemberPlaces> &metadata)
    {
        if (json *const it = element.member(BackupFileFormat::kPayloadMember)) {
            if (!it->is_string())
                throw FormatError("A backup item's \"payload\" must be a text");
            std::string &text = it->get_ref<std::string &>();
            // A payload that is not a JSON object (nested too deep included) would
            // be stored but never read back: it is unreadable, like an item that
            // does not decrypt.
            // Only the members the store folds are read, with their places, to see
            // whether the payload already holds the item's metadata as it should and
            // to fold it in without building the payload.
            if (!text.empty()) {
                metadata = PayloadMetadataFolding::findFolded(QByteArrayView(text.data(), qsizetype(text.size())));
                if (!metadata)
                    return false;
            }
            payload.swap(text);
        }
        // An empty payload would leave a row the store cannot read back (the item
        // would vanish); an empty object keeps it, with its metadata folded in.
        if (payload.empty()) {
            payload = "{}";
            metadata = PayloadMetadataFolding::findFolded(QByteArrayView(payload.data(), qsizetype(payload.size())));
        }
        return true;
    }

    // Whether a version 2 item's payload, sealed under some vault's data key, opens with this one's.
    bool decryptsWithTheDataKey(const VaultItem &item) const
    {
        try {
            QString check = CipherText::openText(item.encryptedPayload, *m_pass.key);
            check.fill(QChar(0));
        } catch (...) {
            return false;
        }
        return true;
    }

    // The stored change time of an id; that of the id read last is kept at hand, as the batch
    // keeps its last entry.
    std::optional<qint64> localUpdatedAt(const QString &id)
    {
        if (!m_lastLocalId || id != *m_lastLocalId) {
            const auto local = m_pass.localUpdatedAt.constFind(id);
            m_lastLocalId = id;
            m_lastLocalUpdatedAt =
                local == m_pass.localUpdatedAt.constEnd() ? std::nullopt : std::optional<qint64>(*local);
        }
        return m_lastLocalUpdatedAt;
    }

    BackupImport::Pass &m_pass;
    BackupImportBatch &m_batch;
    std::optional<QString> m_lastLocalId;
    std::optional<qint64> m_lastLocalUpdatedAt;
    std::exception_ptr m_failure;
};

} // namespace

QCoro::Task<BackupImportOutcome> BackupImport::fromContent(QString content, QString password)
{
    try {
        std::optional<BackupFileFormat::Outer> outer = BackupFileFormat::readOuter(content);
        if (!outer) {
            DebugLog::write(QStringLiteral("Import error: missing salt or ciphertext"));
            co_return BackupImportOutcome::refused;
        }
        auto pass = std::make_shared<Pass>();
        const SecureBytes fileKey = co_await fileKeyBesideLocalTimes(*outer, password, *pass);
        if (!openContents(fileKey, *outer, *pass))
            co_return BackupImportOutcome::refused;
        co_await writeItems(pass);
        co_return tallied(*pass);
    } catch (...) {
        DebugLog::write(QStringLiteral("Import error: ") + describe(std::current_exception()));
        if (StorageFailure::isWriteFailure(std::current_exception()))
            co_return BackupImportOutcome::writeFailed;
    }
    co_return BackupImportOutcome::refused;
}

QCoro::Task<SecureBytes> BackupImport::fileKeyBesideLocalTimes(const BackupFileFormat::Outer &outer,
                                                               const QString &password, Pass &pass)
{
    auto derivation =
        KdfService::pbkdf2Sha256(int(outer.iterations), BackupFileFormat::passwordBytes(password), outer.salt);
    std::exception_ptr readFailure;
    try {
        pass.localUpdatedAt = co_await m_database.getUpdatedTimes();
    } catch (...) {
        readFailure = std::current_exception();
    }
    SecureBytes fileKey = co_await std::move(derivation);
    if (readFailure)
        std::rethrow_exception(readFailure);
    co_return fileKey;
}

bool BackupImport::openContents(const SecureBytes &fileKey, BackupFileFormat::Outer &outer, Pass &pass)
{
    pass.plain = Aes256Gcm::decrypt(fileKey, outer.nonce, outer.ciphertext, outer.tag);
    outer.ciphertext = QByteArray();
    // The parser checks the UTF-8 itself; its messages quote the text and are dropped. This
    // pass builds nothing of the items: it reads the version and checks the whole text.
    const QByteArrayView contents(pass.plain.constData(), pass.plain.size());
    const std::optional<json> inner = BoundedJson::parseObjectMembers(
        contents, {"version", "items"}, BoundedJson::Containers::Empty, "items", pass.listOccurrences);
    if (!inner)
        throw FormatError("The backup contents are not UTF-8 JSON of an object");
    pass.version = BackupFileFormat::innerVersion(*inner);
    if (pass.version != 2 && pass.version != 3) {
        DebugLog::write(QStringLiteral("Import error: unsupported backup version %1").arg(pass.version));
        return false;
    }
    BackupFileFormat::requireItemList(*inner);
    return true;
}

QCoro::Task<void> BackupImport::writeItems(std::shared_ptr<Pass> pass)
{
    // Each element is checked and converted as it is read and written in batches inside one
    // store transaction: memory stays bounded by a batch, and a bad element anywhere rolls
    // back every batch before it, so a bad file changes nothing.
    pass->key = BackupFileFormat::requireKey();
    DatabaseService::BatchSource source = [pass](const DatabaseService::BatchWriter &write) {
        BackupImportBatch batch(*pass->key, write);
        BackupItemReader reader(*pass, batch);
        const std::function<bool(BoundedJson::ListElement &)> visit = [&reader](BoundedJson::ListElement &element) {
            return reader.visit(element);
        };
        const QByteArrayView contents(pass->plain.constData(), pass->plain.size());
        const bool read = BoundedJson::forEachListElement(contents, "items", pass->listOccurrences,
                                                          BackupFileFormat::kItemKeys, visit);
        reader.rethrowFailure();
        if (!read)
            throw FormatError("The backup contents are not UTF-8 JSON of an object");
        // The contents are read: their clear text is gone before the last batch is sealed.
        pass->plain.clear();
        batch.flush();
    };
    // Version 3 payloads come with their metadata folded in by the batch; version 2 ones
    // are sealed already and the store folds them.
    co_await m_database.insertVaultItemBatches(std::move(source), pass->version == 3
                                                                      ? DatabaseService::PayloadMetadata::Folded
                                                                      : DatabaseService::PayloadMetadata::ToFold);
}

BackupImportOutcome BackupImport::tallied(const Pass &pass)
{
    DebugLog::write(QStringLiteral("Import: %1 imported, %2 kept (newer locally), %3 unreadable of %4")
                        .arg(pass.imported)
                        .arg(pass.kept)
                        .arg(pass.unreadable)
                        .arg(pass.total));
    return pass.total == 0 || pass.imported + pass.kept >= 1 ? BackupImportOutcome::imported
                                                             : BackupImportOutcome::refused;
}
