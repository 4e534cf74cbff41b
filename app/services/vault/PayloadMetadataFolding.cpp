/*
 * Folds an item's metadata into its encrypted payload. ensureInPayload picks the loaded key, fold
 * decrypts, findFolded locates the six metadata members, and foldedText checks them through
 * foldInto and splices only the changed values into the clear bytes before they are sealed again.
 * When nothing differs, the stored ciphertext comes back as it was.
 */
#include "services/vault/PayloadMetadataFolding.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonInteger.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/ItemPayloadFormatError.h"

#include <nlohmann/json.hpp>

namespace {

// A span over kFoldedKeys, so slot i of the MemberTexts in foldedText always belongs to key i.
std::span<const std::string_view> foldedKeys()
{
    return {PayloadMetadataFolding::kFoldedKeys.begin(), PayloadMetadataFolding::kFoldedKeys.size()};
}

} // namespace

bool PayloadMetadataFolding::foldInto(const VaultItem &item, nlohmann::ordered_json &payload)
{
    bool changed = false;
    // A member is written when it is missing, differs in value, or is a number that JsonInteger
    // rejects while an integer is expected; each write marks the payload changed.
    auto setIfDifferent = [&](const char *name, const nlohmann::ordered_json &value) {
        const auto it = payload.find(name);
        // 1.0 equals 1, but the store reads its times and colour as integers only.
        if (it == payload.end() || *it != value || (value.is_number_integer() && !JsonInteger::of(*it))) {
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
    // Either form of the deleted mark is accepted: for a deleted item, true or 1 is left alone,
    // while false or 0 becomes 1.
    if (deletedIt == payload.end() || (*deletedIt != expected && *deletedIt != nlohmann::ordered_json(item.deleted))) {
        payload["deleted"] = expected;
        changed = true;
    }
    return changed;
}

std::optional<BoundedJson::MemberPlaces> PayloadMetadataFolding::findFolded(QByteArrayView plain)
{
    return BoundedJson::findMembers(plain, foldedKeys());
}

std::optional<SecureBytes> PayloadMetadataFolding::foldedText(const VaultItem &item, QByteArrayView plain,
                                                              const BoundedJson::MemberPlaces &places)
{
    nlohmann::ordered_json folded = places.members;
    if (!foldInto(item, folded))
        return std::nullopt;
    // Only the members foldInto changed get new text; the others keep theirs.
    const std::span<const std::string_view> keys = foldedKeys();
    BoundedJson::MemberTexts values(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string key(keys[i]);
        const auto now = folded.find(key);
        const auto before = places.members.find(key);
        // A member counts as changed when it was missing, differs in value, or switched between
        // float and integer form, so 5.0 rewritten as 5 gets new text even though the two compare
        // equal.
        if (now != folded.end() &&
            (before == places.members.end() || *before != *now || before->is_number_float() != now->is_number_float()))
            values[i] = now->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    // The clear text is built in one SecureBytes sized up front, so the secret ends up in a buffer
    // that is wiped on release.
    SecureBytes text(qsizetype(BoundedJson::splicedSize(plain, places, keys, values)));
    BoundedJson::spliceMembers(plain, places, keys, values, std::span<char>(text.data(), std::size_t(text.size())));
    return text;
}

QString PayloadMetadataFolding::fold(const VaultItem &item, const SecureBytes &key)
{
    const SecureBytes plain = CipherText::openBytes(item.encryptedPayload, key);
    const QByteArrayView text(plain.constData(), plain.size());
    const std::optional<BoundedJson::MemberPlaces> places = findFolded(text);
    if (!places)
        throw ItemPayloadFormatError();
    const std::optional<SecureBytes> folded = foldedText(item, text, *places);
    // Nothing to fold: the stored ciphertext is returned rather than sealed again.
    if (!folded)
        return item.encryptedPayload;
    return CipherText::sealBytes(QByteArray::fromRawData(folded->constData(), folded->size()), key);
}

QString PayloadMetadataFolding::ensureInPayload(const VaultItem &item)
{
    const auto key = CryptoService::loadedKey();
    if (!key || item.encryptedPayload.isEmpty())
        return item.encryptedPayload;
    try {
        return fold(item, *key);
    } catch (const ItemPayloadFormatError &) {
        throw;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("DatabaseService: _ensureMetadataInPayload fallback: ") + describe(error));
        return item.encryptedPayload;
    }
}
