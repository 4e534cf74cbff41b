/*
 * Reads the JSON object a stored item's decrypted payload holds and builds the item's listing
 * fields from it. parseObject turns the text into an object, and stringField and integerField read
 * single members. Both treat a missing or null member as absent and throw VaultStateError for a
 * member of another kind. itemOf combines these into a VaultItem, and isDeleted reads the deletion
 * mark.
 */
#include "services/vault/StoredPayload.h"

#include "core/JsonInteger.h"
#include "core/JsonTreeBuilder.h"
#include "services/vault/VaultStateError.h"

#include <nlohmann/json.hpp>

namespace StoredPayload {

std::optional<nlohmann::ordered_json> parseObject(const QString &text)
{
    auto value = BoundedJson::parse(text.toUtf8());
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

QString dump(const nlohmann::ordered_json &value)
{
    // Compact output with non-ASCII characters kept as they are; invalid UTF-8 is replaced rather
    // than thrown on.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool isDeletedMark(const nlohmann::ordered_json &value)
{
    // true, 1 and 1.0 mark the item deleted; false, 0, 2 and the text "true" do not.
    return (value.is_boolean() && value.get<bool>()) || (value.is_number() && value.get<double>() == 1.0);
}

bool isDeleted(const nlohmann::ordered_json &payload)
{
    const auto deletedIt = payload.find("deleted");
    return deletedIt != payload.end() && isDeletedMark(*deletedIt);
}

QString stringField(const nlohmann::ordered_json &payload, const char *key, const QString &fallback)
{
    const auto it = payload.find(key);
    // A null member is treated as a missing one, so the fallback applies.
    if (it == payload.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw VaultStateError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

qint64 integerField(const nlohmann::ordered_json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return 0;
    // A value that JsonInteger::of does not read as a 64-bit integer throws here, rather than
    // being rounded or clamped.
    const auto integer = JsonInteger::of(*it);
    if (!integer)
        throw VaultStateError(std::string("\"") + key + "\" is not a 64-bit integer");
    return *integer;
}

VaultItem itemOf(const QString &id, const nlohmann::ordered_json &payload, QString encryptedPayload, bool deleted)
{
    VaultItem item;
    item.id = id;
    item.title = stringField(payload, "title", QString());
    // An item without "category_type" is listed as a credential.
    item.categoryType = stringField(payload, "category_type", QStringLiteral("credential"));
    // Missing or null color and times become 0.
    item.color = integerField(payload, "color");
    item.createdAt = integerField(payload, "created_at");
    item.updatedAt = integerField(payload, "updated_at");
    item.encryptedPayload = std::move(encryptedPayload);
    item.deleted = deleted;
    return item;
}

} // namespace StoredPayload
