#include "services/items/BackupFileFormat.h"

#include "core/JsonInteger.h"
#include "core/JsonMemberStreams.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/StrictText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/VaultLockedError.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace BackupFileFormat {

namespace {

using json = nlohmann::ordered_json;

// What the import reads of a backup file's outer object.
const std::initializer_list<std::string_view> kOuterKeys = {"kdf_iterations", "salt", "nonce", "mac", "ciphertext"};

// The member of an item's map that a version 3 file leaves out: its items carry "payload".
constexpr std::string_view kCipherTextKey = "encrypted_payload";

QByteArray outerBase64Member(const json &outer, const char *name, qsizetype requiredSize = -1)
{
    const auto it = outer.find(name);
    if (it == outer.end() || !it->is_string())
        throw FormatError(std::string("\"") + name + "\" must be a base64 text");
    const std::string &text = it->get_ref<const std::string &>();
    const auto bytes = StrictText::fromBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    if (!bytes)
        throw FormatError(std::string("\"") + name + "\" is not valid base64");
    if (requiredSize >= 0 && bytes->size() != requiredSize)
        throw FormatError(std::string("\"") + name + "\" must be " + std::to_string(requiredSize) + " bytes");
    return *bytes;
}

// The size of the text in UTF-8 (a lone surrogate as the replacement character), counted.
qint64 utf8SizeOfFile(QStringView text)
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

} // namespace

std::optional<Outer> readOuter(const QString &content)
{
    // No unit of UTF-16 takes more than three bytes of UTF-8: a file of up to a third of the
    // limit in units need not be counted.
    if (content.size() > kMaxFileBytes / 3 && utf8SizeOfFile(content) > kMaxFileBytes)
        throw FormatError("The backup file is larger than 64 MiB");
    std::optional<json> outer;
    {
        // One streaming pass keeps only the fields the import reads: no tree of whatever else
        // the file holds is built. Its UTF-8 text lives only while the outer object is read.
        const QByteArray text = content.toUtf8();
        outer = BoundedJson::parseObjectMembers(text, kOuterKeys, BoundedJson::Containers::Empty);
    }
    if (!outer)
        throw FormatError("The backup file is not a JSON object");
    if (!outer->contains("salt") || !outer->contains("ciphertext"))
        return std::nullopt;
    Outer fields;
    fields.salt = outerBase64Member(*outer, "salt");
    fields.nonce = outerBase64Member(*outer, "nonce", Aes256Gcm::kNonceSize);
    fields.tag = outerBase64Member(*outer, "mac", Aes256Gcm::kTagSize);
    fields.ciphertext = outerBase64Member(*outer, "ciphertext");
    // Only the decoded bytes are kept.
    outer->erase("ciphertext");
    if (const auto it = outer->find("kdf_iterations"); it != outer->end()) {
        const auto integer = JsonInteger::of(*it);
        if (!integer)
            throw FormatError("\"kdf_iterations\" must be an integer");
        fields.iterations = *integer;
    }
    if (fields.iterations < kMinIterations || fields.iterations > kMaxIterations)
        throw FormatError("Unsupported kdf_iterations: " + std::to_string(fields.iterations));
    return fields;
}

QString outerText(const QByteArray &salt, const QByteArray &nonce, const QByteArray &tag, const QByteArray &ciphertext)
{
    // Written by hand: the members are fixed and base64 needs no escaping, and a JSON encoder
    // would walk the megabytes of cipher text character by character. The bytes are what
    // an ordered compact encoder gives.
    QByteArray head = "{\"version\":" + QByteArray::number(kVersion) +
                      ",\"kdf_iterations\":" + QByteArray::number(kExportIterations) + ",\"salt\":\"" +
                      salt.toBase64() + "\",\"nonce\":\"" + nonce.toBase64() + "\",\"mac\":\"" + tag.toBase64() +
                      "\",\"ciphertext\":\"";
    // The cipher text's base64 is written straight into the file's text, without a copy between.
    const qsizetype encodedSize = 4 * ((ciphertext.size() + 2) / 3);
    QByteArray out(head.size() + encodedSize + 2, Qt::Uninitialized);
    std::memcpy(out.data(), head.constData(), size_t(head.size()));
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + head.size()),
                    reinterpret_cast<const unsigned char *>(ciphertext.constData()), int(ciphertext.size()));
    std::memcpy(out.data() + head.size() + encodedSize, "\"}", 2);
    return QString::fromLatin1(out);
}

std::string itemEntry(const VaultItem &item, QByteArrayView plainPayload)
{
    // Written by hand, in the bytes an ordered compact encoder gives for the item's map without
    // its cipher text and then "payload": no map is built, and the clear text is escaped straight
    // from its bytes into the entry.
    const std::string id = item.id.toStdString();
    const std::string title = item.title.toStdString();
    const std::string categoryType = item.categoryType.toStdString();
    std::string entry;
    const std::string_view payload(plainPayload.data(), size_t(plainPayload.size()));
    // Reserved in full: a string that grows leaves the clear text it held behind.
    entry.reserve(jsonTextSize(payload) + 2 * (id.size() + title.size() + categoryType.size()) + 160);
    entry += "{\"id\":";
    appendJsonText(entry, id);
    entry += ",\"title\":";
    appendJsonText(entry, title);
    entry += ",\"category_type\":";
    appendJsonText(entry, categoryType);
    entry += ",\"color\":" + std::to_string(item.color) + ",\"created_at\":" + std::to_string(item.createdAt) +
             ",\"updated_at\":" + std::to_string(item.updatedAt) + ",\"deleted\":" + (item.deleted ? "1" : "0") +
             ",\"payload\":";
    appendJsonText(entry, payload);
    entry += '}';
    return entry;
}

size_t jsonTextSize(std::string_view utf8)
{
    size_t size = utf8.size() + 2;
    for (const char character : utf8) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t')
            size += 1;
        else if (byte < 0x20)
            size += 5;
    }
    return size;
}

void appendJsonText(std::string &out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plainFrom = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(utf8.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(utf8.data() + plainFrom, utf8.size() - plainFrom);
    out += '"';
}

std::string innerText(const QList<VaultItem> &items, const QHash<QString, std::string> &entries)
{
    std::string inner;
    size_t size = 64;
    for (const std::string &entry : entries)
        size += entry.size() + 1;
    inner.reserve(size);
    // The bytes a compact encoder gives for {"version":…,"items":[…]}.
    inner += "{\"version\":" + std::to_string(kVersion) + ",\"items\":[";
    bool first = true;
    for (const VaultItem &item : items) {
        const auto entry = entries.find(item.id);
        if (entry == entries.end())
            continue;
        if (!first)
            inner += ',';
        first = false;
        inner += *entry;
    }
    inner += "]}";
    return inner;
}

qint64 innerVersion(const json &inner)
{
    qint64 version = 1;
    if (const auto it = inner.find("version"); it != inner.end()) {
        const auto integer = JsonInteger::of(*it);
        if (!integer)
            throw FormatError("The backup's inner \"version\" must be an integer");
        version = *integer;
    }
    return version;
}

void requireItemList(const json &inner)
{
    if (const auto it = inner.find("items"); it != inner.end() && !it->is_array())
        throw FormatError("The backup's \"items\" must be a list");
}

SecureBytes passwordBytes(const QString &password)
{
    QByteArray utf8 = password.toUtf8();
    SecureBytes bytes(utf8);
    SecureBytes::wipe(utf8);
    return bytes;
}

std::shared_ptr<const SecureBytes> requireKey()
{
    auto key = CryptoService::loadedKey();
    if (!key)
        throw VaultLockedError("Vault is locked");
    return key;
}

void wipe(std::string &text)
{
    OPENSSL_cleanse(text.data(), text.capacity());
}

} // namespace BackupFileFormat
