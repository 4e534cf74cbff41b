#include "models/VaultItem.h"

namespace {

QString toQString(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

QString optionalText(const nlohmann::ordered_json &map, const char *key, const QString &fallback)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw VaultItemTypeError(std::string("VaultItem field \"") + key + "\" must be a text");
    return toQString(it->get<std::string>());
}

qint64 optionalInteger(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return 0;
    if (!it->is_number_integer())
        throw VaultItemTypeError(std::string("VaultItem field \"") + key + "\" must be an integer");
    return it->get<qint64>();
}

} // namespace

nlohmann::ordered_json VaultItem::toMap() const
{
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = toStd(id);
    map["title"] = toStd(title);
    map["category_type"] = toStd(categoryType);
    map["encrypted_payload"] = toStd(encryptedPayload);
    map["color"] = color;
    map["created_at"] = createdAt;
    map["updated_at"] = updatedAt;
    map["deleted"] = deleted ? 1 : 0;
    return map;
}

VaultItem VaultItem::fromMap(const nlohmann::ordered_json &map)
{
    if (!map.is_object())
        throw VaultItemTypeError("VaultItem must be a map");
    const auto id = map.find("id");
    if (id == map.end() || !id->is_string())
        throw VaultItemTypeError("VaultItem field \"id\" must be a text");
    VaultItem item;
    item.id = toQString(id->get<std::string>());
    item.title = optionalText(map, "title", QString());
    item.categoryType = optionalText(map, "category_type", QStringLiteral("credential"));
    item.encryptedPayload = optionalText(map, "encrypted_payload", QString());
    item.color = optionalInteger(map, "color");
    item.createdAt = optionalInteger(map, "created_at");
    item.updatedAt = optionalInteger(map, "updated_at");
    item.deleted = optionalInteger(map, "deleted") == 1;
    return item;
}
