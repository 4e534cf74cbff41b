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

std::string itemEntry(const VaultItem &item, const QString &plainPayload)
{
    // The cipher text is not copied into the map only to be left out.
    VaultItem metadata = item;
    metadata.encryptedPayload.clear();
    json full = metadata.toMap();
    json map = json::object();
    for (const std::string_view key : VaultItem::kMapKeys) {
        if (key != kCipherTextKey)
            map[std::string(key)] = std::move(full.at(std::string(key)));
    }
    map["payload"] = plainPayload.toStdString();
    std::string entry = map.dump();
    wipe(map["payload"].get_ref<std::string &>());
    return entry;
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
