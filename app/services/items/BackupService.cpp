#include "services/items/BackupService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonEventParser.h"
#include "core/JsonInteger.h"
#include "core/JsonMemberStreams.h"
#include "core/JsonTreeBuilder.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "core/sql/StorageFailure.h"
#include "models/VaultItem.h"
#include "platform/ShareSheet.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseService.h"
#include "services/vault/KdfService.h"
#include "services/vault/VaultLockedError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace {

using json = nlohmann::ordered_json;

// What the import reads of a backup file's outer object.
const std::initializer_list<std::string_view> kOuterKeys = {"kdf_iterations", "salt", "nonce", "mac", "ciphertext"};

// What the import reads of a backup item: its map, and in version 3 its payload in the clear.
constexpr auto kBackupItemKeys = [] {
    std::array<std::string_view, std::size(VaultItem::kMapKeys) + 1> keys{};
    std::copy(std::begin(VaultItem::kMapKeys), std::end(VaultItem::kMapKeys), keys.begin());
    keys.back() = "payload";
    return keys;
}();
// Where "payload" is among them.
constexpr std::size_t kPayloadMember = std::size(VaultItem::kMapKeys);

// The member of an item's map that a version 3 file leaves out: its items carry "payload".
constexpr std::string_view kCipherTextKey = "encrypted_payload";

// A backup file that does not read. Messages name the problem, never the content.
class BackupFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every byte the text owns: a short text lives inside the string itself, where moving it out
// leaves its bytes behind.
void wipe(std::string &text)
{
    OPENSSL_cleanse(text.data(), text.capacity());
}

// Wipes a text on every way out of a scope.
struct WipeOnExit {
    std::string &text;
    ~WipeOnExit() { wipe(text); }
};

std::shared_ptr<const SecureBytes> requireKey()
{
    auto key = CryptoService::_loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    return key;
}

QByteArray base64Field(const json &outer, const char *name, qsizetype requiredSize = -1)
{
    const auto it = outer.find(name);
    if (it == outer.end() || !it->is_string())
        throw BackupFormatError(std::string("\"") + name + "\" must be a base64 text");
    const std::string &text = it->get_ref<const std::string &>();
    const auto bytes = StrictText::fromBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    if (!bytes)
        throw BackupFormatError(std::string("\"") + name + "\" is not valid base64");
    if (requiredSize >= 0 && bytes->size() != requiredSize)
        throw BackupFormatError(std::string("\"") + name + "\" must be " + std::to_string(requiredSize) + " bytes");
    return *bytes;
}

// The size of the text in UTF-8 (a lone surrogate as the replacement character), counted.
qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

// The outer object of a backup file is flat: a few numbers and ASCII texts, one of them
// megabytes of base64. The general parser walks such a text one character at a time (and an
// escape several times over), so a flat object of ASCII texts, escapes included, and numbers is
// read here, keeping only the members named in `keys`; anything else (non-ASCII, nesting, bad
// syntax) gives none and goes to the general parser, which decides. What this reads, it reads
// exactly as the general parser would. It reads the file's text in its UTF-16 as it came, so
// that no UTF-8 copy of the megabytes is made for it.
std::optional<json> readFlatObject(QStringView text, std::initializer_list<std::string_view> keys)
{
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    };
    auto readHex4 = [&](char32_t &value) -> bool {
        if (end - p < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i, ++p) {
            const char16_t c = *p;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            value = value * 16 + char32_t(digit);
        }
        return true;
    };
    // Decodes a text into `out` when `keep`; otherwise only checks it.
    auto readString = [&](std::string &out, bool keep) -> bool {
        if (p >= end || *p != '"')
            return false;
        ++p;
        out.clear();
        for (;;) {
            const char16_t *run = p;
            while (p < end) {
                const char16_t unit = *p;
                if (unit == '"' || unit == '\\' || unit < 0x20 || unit >= 0x80)
                    break;
                ++p;
            }
            if (keep) {
                // ASCII only: each unit is its byte.
                const std::size_t at = out.size();
                out.resize(at + std::size_t(p - run));
                std::transform(run, p, out.begin() + std::ptrdiff_t(at), [](char16_t unit) { return char(unit); });
            }
            if (p >= end)
                return false;
            if (*p == '"') {
                ++p;
                return true;
            }
            if (*p != '\\' || ++p >= end)
                return false;
            char32_t point = 0;
            switch (*p++) {
            case '"':
                point = '"';
                break;
            case '\\':
                point = '\\';
                break;
            case '/':
                point = '/';
                break;
            case 'b':
                point = '\b';
                break;
            case 'f':
                point = '\f';
                break;
            case 'n':
                point = '\n';
                break;
            case 'r':
                point = '\r';
                break;
            case 't':
                point = '\t';
                break;
            case 'u': {
                if (!readHex4(point))
                    return false;
                if (point >= 0xDC00 && point <= 0xDFFF)
                    return false;
                if (point >= 0xD800 && point <= 0xDBFF) {
                    // A high surrogate must be followed by an escaped low one.
                    char32_t low = 0;
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                }
                break;
            }
            default:
                return false;
            }
            if (keep)
                BoundedJson::appendUtf8(out, point);
        }
    };
    json object = json::object();
    skipBlanks();
    if (p >= end || *p != '{')
        return std::nullopt;
    ++p;
    skipBlanks();
    if (p < end && *p == '}') {
        ++p;
    } else {
        for (;;) {
            skipBlanks();
            std::string key;
            if (!readString(key, true))
                return std::nullopt;
            const bool wanted = std::find(keys.begin(), keys.end(), std::string_view(key)) != keys.end();
            skipBlanks();
            if (p >= end || *p != ':')
                return std::nullopt;
            ++p;
            skipBlanks();
            if (p < end && *p == '"') {
                std::string value;
                if (!readString(value, wanted))
                    return std::nullopt;
                if (wanted)
                    object[key] = std::move(value);
            } else {
                std::string digits;
                while (p < end && ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.' || *p == 'e' ||
                                   *p == 'E'))
                    digits += char(*p++);
                if (digits.empty())
                    return std::nullopt;
                std::optional<json> number = BoundedJson::parse(digits);
                if (!number || !number->is_number())
                    return std::nullopt;
                if (wanted)
                    object[key] = std::move(*number);
            }
            skipBlanks();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == '}') {
                ++p;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks();
    if (p != end)
        return std::nullopt;
    return object;
}

// The items of one import waiting for their write. An item already waiting under the same id
// is replaced in place: the store keeps the last of duplicates either way, and a file that
// repeats one id is then no more work to write than one item per batch. The payloads get the
// item's metadata folded in and are encrypted when the batch is written, once each, so a
// replaced one costs nothing and the store has nothing left to fold.
class ImportBatch {
public:
    ImportBatch(const SecureBytes &key, const DatabaseService::BatchWriter &write) : m_key(key), m_write(write) {}

    // `plainPayload` (a JSON object) is the payload to encrypt when the file holds payloads in
    // the clear, `metadata` its members that hold the item's metadata (a null for an empty
    // payload's, which has none); otherwise (no `metadata`) the item keeps its own.
    void add(VaultItem item, std::string &&plainPayload, std::optional<json> &&metadata)
    {
        const bool encrypt = metadata.has_value();
        Entry entry{std::move(item), encrypt ? std::move(plainPayload) : std::string(), std::move(metadata)};
        // The entry added last is compared first: a file that repeats an id mostly repeats it
        // in a row, and a comparison costs a fraction of the hash.
        std::optional<std::size_t> existing;
        if (m_lastAdded < m_entries.size() && m_entries[m_lastAdded].item.id == entry.item.id) {
            existing = m_lastAdded;
        } else if (const auto found = m_indexById.constFind(entry.item.id); found != m_indexById.constEnd()) {
            existing = *found;
        }
        if (existing) {
            wipe(m_entries[*existing].plain);
            m_entries[*existing] = std::move(entry);
            m_lastAdded = *existing;
            return;
        }
        m_indexById.insert(entry.item.id, m_entries.size());
        m_lastAdded = m_entries.size();
        m_entries.push_back(std::move(entry));
        if (m_entries.size() >= BackupService::kImportBatchItems)
            flush();
    }

    void flush()
    {
        if (m_entries.empty())
            return;
        // Payloads this batch seals go to the store as the bytes of their cipher text; the
        // others keep the cipher text their item came with.
        QList<VaultItem> items;
        QList<DatabaseService::SealedRow> sealed;
        for (Entry &entry : m_entries) {
            if (entry.metadata)
                sealed.append({entry.item.id, seal(entry)});
            else
                items.append(std::move(entry.item));
        }
        m_entries.clear();
        m_indexById.clear();
        if (!items.isEmpty())
            m_write(std::move(items));
        if (!sealed.isEmpty())
            m_write.writeSealed(std::move(sealed));
    }

    ~ImportBatch()
    {
        for (Entry &entry : m_entries)
            wipe(entry.plain);
    }

private:
    struct Entry {
        VaultItem item;
        std::string plain;
        std::optional<json> metadata;
    };

    // The payload as the store keeps it, encrypted with the data key: the text as it came when
    // it already holds the item's metadata, else the object with the metadata folded in. The
    // clear text is wiped and freed before its cipher text is encoded.
    QByteArray seal(Entry &entry) const
    {
        std::string folded;
        const WipeOnExit wipeFolded{folded}, wipePlain{entry.plain};
        // Only the items that are written are weighed: a file that repeats one id costs one.
        if (entry.metadata->is_null())
            *entry.metadata = json::object(); // an empty payload's
        const bool fold = DatabaseService::foldMetadataInto(entry.item, *entry.metadata);
        if (fold) {
            std::optional<json> object =
                BoundedJson::parse(QByteArrayView(entry.plain.data(), qsizetype(entry.plain.size())));
            if (!object || !object->is_object())
                throw BackupFormatError("A backup item's payload is not a JSON object");
            DatabaseService::foldMetadataInto(entry.item, *object);
            folded = object->dump(-1, ' ', false, json::error_handler_t::replace);
        }
        const std::string &text = fold ? folded : entry.plain;
        QByteArray cipherText =
            CryptoService::_encryptBytesToBase64WithKey(QByteArray::fromRawData(text.data(), qsizetype(text.size())), m_key);
        return cipherText;
    }

    const SecureBytes &m_key;
    const DatabaseService::BatchWriter &m_write;
    std::vector<Entry> m_entries;
    QHash<QString, std::size_t> m_indexById;
    std::size_t m_lastAdded = 0;
};

SecureBytes passwordBytes(const QString &password)
{
    QByteArray utf8 = password.toUtf8();
    SecureBytes bytes(utf8);
    SecureBytes::wipe(utf8);
    return bytes;
}

} // namespace

BackupService::BackupService(DatabaseService &database, ShareSheet *shareSheet)
    : m_database(database), m_shareSheet(shareSheet)
{
}

QCoro::Task<QString> BackupService::createExportContent(QString password)
{
    // The key derivation runs on its worker while the items are read and encoded here.
    const SecureBytes salt = SecureRandom::bytes(32);
    auto derivation = KdfService::pbkdf2Sha256(kExportIterations, passwordBytes(password), salt.toByteArray());
    std::string inner;
    std::exception_ptr failure;
    // Each item's entry is encoded on the listing's worker from the payload it has just
    // decrypted, so that no payload is decrypted twice; the entries are joined in the listing's
    // order. Held by the worker alone until the listing completes.
    auto entries = std::make_shared<QHash<QString, std::string>>();
    try {
        (void)requireKey();
        DatabaseService::PayloadVisitor encode = [entries](const VaultItem &item, const nlohmann::ordered_json &,
                                                           const QString &plain) {
            // The members of the item's map in their order, the cipher text left out, then the
            // payload in the clear.
            // The cipher text is not copied into the map only to be left out.
            VaultItem metadata = item;
            metadata.encryptedPayload.clear();
            json full = metadata.toMap();
            json map = json::object();
            for (const std::string_view key : VaultItem::kMapKeys) {
                if (key != kCipherTextKey)
                    map[std::string(key)] = std::move(full.at(std::string(key)));
            }
            map["payload"] = plain.toStdString();
            entries->insert(item.id, map.dump());
            wipe(map["payload"].get_ref<std::string &>());
        };
        const QList<VaultItem> items = co_await m_database.getAllVaultItemsWithPayloads(std::move(encode));
        (void)requireKey();
        size_t size = 64;
        for (const std::string &entry : std::as_const(*entries))
            size += entry.size() + 1;
        inner.reserve(size);
        // The bytes a compact encoder gives for {"version":…,"items":[…]}.
        inner += "{\"version\":" + std::to_string(kVersion) + ",\"items\":[";
        bool first = true;
        for (const VaultItem &item : items) {
            const auto entry = entries->find(item.id);
            if (entry == entries->end())
                continue;
            if (!first)
                inner += ',';
            first = false;
            inner += *entry;
        }
        inner += "]}";
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::string &entry : *entries)
        wipe(entry);
    entries->clear();
    SecureBytes fileKey;
    try {
        fileKey = co_await std::move(derivation);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure) {
        wipe(inner);
        std::rethrow_exception(failure);
    }
    const QByteArray nonce = SecureRandom::bytes(Aes256Gcm::kNonceSize).toByteArray();
    QByteArray plain = QByteArray::fromRawData(inner.data(), qsizetype(inner.size()));
    QByteArray tag;
    QByteArray ciphertext;
    try {
        ciphertext = Aes256Gcm::encrypt(fileKey, nonce, plain, &tag);
    } catch (...) {
        wipe(inner);
        throw;
    }
    wipe(inner);

    // Written by hand: the members are fixed and base64 needs no escaping, and a JSON encoder
    // would walk the megabytes of cipher text character by character. The bytes are what
    // an ordered compact encoder gives.
    QByteArray head = "{\"version\":" + QByteArray::number(kVersion) +
                      ",\"kdf_iterations\":" + QByteArray::number(kExportIterations) + ",\"salt\":\"" +
                      salt.toByteArray().toBase64() + "\",\"nonce\":\"" + nonce.toBase64() + "\",\"mac\":\"" +
                      tag.toBase64() + "\",\"ciphertext\":\"";
    // The cipher text's base64 is written straight into the file's text, without a copy between.
    const qsizetype encodedSize = 4 * ((ciphertext.size() + 2) / 3);
    QByteArray out(head.size() + encodedSize + 2, Qt::Uninitialized);
    std::memcpy(out.data(), head.constData(), size_t(head.size()));
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + head.size()),
                    reinterpret_cast<const unsigned char *>(ciphertext.constData()), int(ciphertext.size()));
    std::memcpy(out.data() + head.size() + encodedSize, "\"}", 2);
    co_return QString::fromLatin1(out);
}

QCoro::Task<bool> BackupService::exportVault(QString password, QRect anchor)
{
    const BackupExportOutcome outcome = co_await exportVaultWithOutcome(std::move(password), anchor);
    co_return outcome == BackupExportOutcome::exported;
}

QCoro::Task<BackupExportOutcome> BackupService::exportVaultWithOutcome(QString password, QRect anchor)
{
    try {
        if (!m_shareSheet)
            throw std::logic_error("No share sheet to export with");
        const QString content = co_await createExportContent(std::move(password));
        const ShareOutcome outcome = co_await m_shareSheet->shareFile(
            content.toUtf8(), QString::fromLatin1(kSuggestedFileName), QString::fromLatin1(kShareText), anchor);
        if (outcome == ShareOutcome::cancelled) {
            DebugLog::write(QStringLiteral("Export: cancelled"));
            co_return BackupExportOutcome::cancelled;
        }
        co_return BackupExportOutcome::exported;
    } catch (...) {
        DebugLog::write(QStringLiteral("Export error: ") + describe(std::current_exception()));
    }
    co_return BackupExportOutcome::failed;
}

QCoro::Task<bool> BackupService::importVaultFromContent(QString content, QString password)
{
    co_return co_await importVaultWithOutcome(std::move(content), std::move(password)) == BackupImportOutcome::imported;
}

QCoro::Task<BackupImportOutcome> BackupService::importVaultWithOutcome(QString content, QString password)
{
    try {
        std::optional<json> outer;
        {
            if (utf8Size(content) > kMaxFileBytes)
                throw BackupFormatError("The backup file is larger than 64 MiB");
            outer = readFlatObject(content, kOuterKeys);
            if (!outer) {
                // Anything but a flat object is read in one streaming pass that keeps only the
                // same fields: no tree of whatever else the file holds is built. Its UTF-8 text
                // lives only while the outer object is read.
                const QByteArray text = content.toUtf8();
                outer = BoundedJson::parseObjectMembers(text, kOuterKeys, BoundedJson::Containers::Empty);
            }
        }
        if (!outer)
            throw BackupFormatError("The backup file is not a JSON object");
        if (!outer->contains("salt") || !outer->contains("ciphertext")) {
            DebugLog::write(QStringLiteral("Import error: missing salt or ciphertext"));
            co_return BackupImportOutcome::refused;
        }
        const QByteArray salt = base64Field(*outer, "salt");
        const QByteArray nonce = base64Field(*outer, "nonce", Aes256Gcm::kNonceSize);
        const QByteArray tag = base64Field(*outer, "mac", Aes256Gcm::kTagSize);
        QByteArray ciphertext = base64Field(*outer, "ciphertext");
        // Only the decoded bytes are kept.
        outer->erase("ciphertext");
        qint64 iterations = kDefaultImportIterations;
        if (const auto it = outer->find("kdf_iterations"); it != outer->end()) {
            const auto integer = JsonInteger::of(*it);
            if (!integer)
                throw BackupFormatError("\"kdf_iterations\" must be an integer");
            iterations = *integer;
        }
        if (iterations < kMinIterations || iterations > kMaxIterations)
            throw BackupFormatError("Unsupported kdf_iterations: " + std::to_string(iterations));

        // The local items are read while the key is derived on its worker.
        auto derivation = KdfService::pbkdf2Sha256(int(iterations), passwordBytes(password), salt);
        QHash<QString, qint64> localUpdatedAt;
        std::exception_ptr readFailure;
        try {
            localUpdatedAt = co_await m_database.getUpdatedTimes();
        } catch (...) {
            readFailure = std::current_exception();
        }
        const SecureBytes fileKey = co_await std::move(derivation);
        if (readFailure)
            std::rethrow_exception(readFailure);
        // A wrong password or a damaged file fails here (the tag does not verify).
        SecureBytes plain = Aes256Gcm::decrypt(fileKey, nonce, ciphertext, tag);
        ciphertext = QByteArray();
        // The parser checks the UTF-8 itself; its messages quote the text and are dropped. This
        // pass builds nothing of the items: it reads the version and checks the whole text.
        const QByteArrayView contents(plain.constData(), plain.size());
        std::size_t listOccurrences = 0;
        const std::optional<json> parsed = BoundedJson::parseObjectMembers(
            contents, {"version", "items"}, BoundedJson::Containers::Empty, "items", listOccurrences);
        if (!parsed)
            throw BackupFormatError("The backup contents are not UTF-8 JSON of an object");
        const json &inner = *parsed;

        qint64 version = 1;
        if (const auto it = inner.find("version"); it != inner.end()) {
            const auto integer = JsonInteger::of(*it);
            if (!integer)
                throw BackupFormatError("The backup's inner \"version\" must be an integer");
            version = *integer;
        }
        if (version != 2 && version != 3) {
            DebugLog::write(QStringLiteral("Import error: unsupported backup version %1").arg(version));
            co_return BackupImportOutcome::refused;
        }
        if (const auto it = inner.find("items"); it != inner.end() && !it->is_array())
            throw BackupFormatError("The backup's \"items\" must be a list");

        // Each element is checked and converted as it is read and written in batches inside one
        // store transaction: memory stays bounded by a batch, and a bad element anywhere rolls
        // back every batch before it, so a bad file changes nothing. The reading runs on the
        // store's worker, so everything it touches is its own.
        struct ImportPass {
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
        auto pass = std::make_shared<ImportPass>();
        pass->key = requireKey();
        pass->plain = std::move(plain);
        pass->version = version;
        pass->listOccurrences = listOccurrences;
        pass->localUpdatedAt = std::move(localUpdatedAt);
        DatabaseService::BatchSource source = [pass](const DatabaseService::BatchWriter &write) {
            ImportBatch batch(*pass->key, write);
            std::optional<QString> lastLocalId;
            std::optional<qint64> lastLocalUpdatedAt;
            const auto readItem = [&](BoundedJson::ListElement &element) {
                ++pass->total;
                if (!element.isObject)
                    throw BackupFormatError("A backup item is not an object");
                // The item's map is the members before "payload".
                std::array<const json *, std::size(VaultItem::kMapKeys)> map{};
                for (std::size_t i = 0; i < map.size(); ++i)
                    map[i] = element.member(i);
                VaultItem item = VaultItem::fromMembers(map);
                std::string payload;
                std::optional<json> metadata; // the payload's members that hold the metadata
                // The payload leaves no copy behind, whatever way this ends.
                const WipeOnExit wipePayload{payload};
                if (pass->version == 3) {
                    if (json *const it = element.member(kPayloadMember)) {
                        if (!it->is_string())
                            throw BackupFormatError("A backup item's \"payload\" must be a text");
                        std::string &text = it->get_ref<std::string &>();
                        // A payload that is not a JSON object (nested too deep included) would
                        // be stored but never read back: it is unreadable, like an item that
                        // does not decrypt.
                        // Only the members the store folds are built, to see whether the
                        // payload already holds the item's metadata as it should.
                        if (!text.empty()) {
                            metadata = BoundedJson::parseObjectMembers(
                                QByteArrayView(text.data(), qsizetype(text.size())), DatabaseService::kFoldedKeys,
                                BoundedJson::Containers::Empty);
                            if (!metadata) {
                                ++pass->unreadable;
                                return;
                            }
                        }
                        payload.swap(text);
                    }
                    // An empty payload would leave a row the store cannot read back (the item
                    // would vanish); an empty object keeps it, with its metadata folded in.
                    if (payload.empty()) {
                        payload = "{}";
                        // Its members: none; a null until the entry is sealed, which costs
                        // nothing for the many that a later item under the same id replaces.
                        metadata.emplace();
                    }
                } else {
                    try {
                        QString check = CryptoService::_decryptTextWithKey(item.encryptedPayload, *pass->key);
                        check.fill(QChar(0));
                    } catch (...) {
                        ++pass->unreadable;
                        return;
                    }
                }
                // The stored change time of the id read last is kept at hand, as the batch keeps
                // its last entry.
                if (!lastLocalId || item.id != *lastLocalId) {
                    const auto local = pass->localUpdatedAt.constFind(item.id);
                    lastLocalId = item.id;
                    lastLocalUpdatedAt =
                        local == pass->localUpdatedAt.constEnd() ? std::nullopt : std::optional<qint64>(*local);
                }
                if (!lastLocalUpdatedAt || item.updatedAt >= *lastLocalUpdatedAt) {
                    batch.add(std::move(item), std::move(payload), std::move(metadata));
                    ++pass->imported;
                } else {
                    ++pass->kept;
                }
            };
            std::exception_ptr itemFailure;
            const std::function<bool(BoundedJson::ListElement &)> visit = [&](BoundedJson::ListElement &element) {
                bool read = true;
                try {
                    readItem(element);
                } catch (...) {
                    itemFailure = std::current_exception();
                    read = false;
                }
                // The decrypted payload text is a secret: it leaves no copy behind.
                if (json *const it = element.member(kPayloadMember); it && it->is_string())
                    wipe(it->get_ref<std::string &>());
                return read;
            };
            const QByteArrayView contents(pass->plain.constData(), pass->plain.size());
            const bool read =
                BoundedJson::forEachListElement(contents, "items", pass->listOccurrences, kBackupItemKeys, visit);
            if (itemFailure)
                std::rethrow_exception(itemFailure);
            if (!read)
                throw BackupFormatError("The backup contents are not UTF-8 JSON of an object");
            // The contents are read: their clear text is gone before the last batch is sealed.
            pass->plain.clear();
            batch.flush();
        };
        // Version 3 payloads come with their metadata folded in by the batch; version 2 ones
        // are sealed already and the store folds them.
        co_await m_database.insertVaultItemBatches(std::move(source), version == 3
                                                                          ? DatabaseService::PayloadMetadata::Folded
                                                                          : DatabaseService::PayloadMetadata::ToFold);
        const qsizetype total = pass->total;
        const int imported = pass->imported;
        const int kept = pass->kept;
        const int unreadable = pass->unreadable;
        DebugLog::write(QStringLiteral("Import: %1 imported, %2 kept (newer locally), %3 unreadable of %4")
                            .arg(imported)
                            .arg(kept)
                            .arg(unreadable)
                            .arg(total));
        co_return total == 0 || imported + kept >= 1 ? BackupImportOutcome::imported : BackupImportOutcome::refused;
    } catch (...) {
        DebugLog::write(QStringLiteral("Import error: ") + describe(std::current_exception()));
        if (StorageFailure::isWriteFailure(std::current_exception()))
            co_return BackupImportOutcome::writeFailed;
    }
    co_return BackupImportOutcome::refused;
}

std::optional<QString> BackupService::readImportFile(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).size() > kMaxFileBytes) {
        DebugLog::write(QStringLiteral("Import error: the backup file is larger than 64 MiB"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLog::write(QStringLiteral("Import error: ") + file.errorString());
        return std::nullopt;
    }
    // Read at most one byte past the limit, in case the file grew since.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        DebugLog::write(QStringLiteral("Import error: the backup file is larger than 64 MiB"));
        return std::nullopt;
    }
    auto text = StrictText::fromUtf8(bytes);
    if (!text)
        DebugLog::write(QStringLiteral("Import error: the backup file is not UTF-8"));
    return text;
}
