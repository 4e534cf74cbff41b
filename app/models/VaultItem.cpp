#include "models/VaultItem.h"

#include "core/JsonInteger.h"
#include "core/crypto/StrictText.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace {

QString toQString(const std::string &text)
{
    return VaultItemValue::textFromUtf8(text);
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

// Text fields: absent or null gives the fallback; anything but a text is refused.
QString optionalText(VaultItemValue &value, const char *key, const QString &fallback)
{
    switch (value.kind) {
    case VaultItemValue::Absent:
    case VaultItemValue::Null:
        return fallback;
    case VaultItemValue::Text:
        return std::move(value.text);
    default:
        throw VaultItemTypeError(std::string("VaultItem field \"") + key + "\" must be a text");
    }
}

// Integer fields: absent gives 0; anything but an integer (null included) is refused.
qint64 optionalInteger(const VaultItemValue &value, const char *key)
{
    switch (value.kind) {
    case VaultItemValue::Absent:
        return 0;
    case VaultItemValue::Integer:
        return value.integer;
    default:
        throw VaultItemTypeError(std::string("VaultItem field \"") + key + "\" must be an integer");
    }
}

VaultItemValue valueOf(const nlohmann::ordered_json &value)
{
    VaultItemValue result;
    if (value.is_null())
        result.kind = VaultItemValue::Null;
    else if (value.is_string())
        result = {VaultItemValue::Text, toQString(value.get_ref<const std::string &>()), 0};
    else if (const auto integer = JsonInteger::of(value))
        result = {VaultItemValue::Integer, QString(), *integer};
    else
        result.kind = VaultItemValue::Other;
    return result;
}

constexpr std::pair<std::string_view, VaultItemValue VaultItemFields::*> kFieldKeys[] = {
    {"id", &VaultItemFields::id},
    {"title", &VaultItemFields::title},
    {"category_type", &VaultItemFields::categoryType},
    {"encrypted_payload", &VaultItemFields::encryptedPayload},
    {"color", &VaultItemFields::color},
    {"created_at", &VaultItemFields::createdAt},
    {"updated_at", &VaultItemFields::updatedAt},
    {"deleted", &VaultItemFields::deleted},
};

// The published key list and the fields read must not drift apart.
constexpr bool sameKeys()
{
    if (std::size(kFieldKeys) != std::size(VaultItem::kMapKeys))
        return false;
    for (std::size_t i = 0; i < std::size(kFieldKeys); ++i) {
        if (kFieldKeys[i].first != VaultItem::kMapKeys[i])
            return false;
    }
    return true;
}
static_assert(sameKeys());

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

QString VaultItemValue::textFromUtf8(std::string_view utf8)
{
    // ASCII is its own UTF-8, and the text of most fields (ids, kinds) is nothing else.
    if (!utf8.empty() &&
        std::all_of(utf8.begin(), utf8.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }))
        return QString::fromLatin1(utf8.data(), qsizetype(utf8.size()));
    // StrictText keeps a leading U+FEFF, which QString::fromUtf8 would drop from a title.
    const QByteArray bytes = QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size()));
    auto decoded = StrictText::fromUtf8(bytes);
    return decoded ? std::move(*decoded) : QString::fromUtf8(bytes);
}

VaultItemValue *VaultItemFields::field(std::string_view key)
{
    for (const auto &[name, member] : kFieldKeys) {
        if (name == key)
            return &(this->*member);
    }
    return nullptr;
}

VaultItem VaultItem::fromMap(const nlohmann::ordered_json &map)
{
    if (!map.is_object())
        throw VaultItemTypeError("VaultItem must be a map");
    std::array<const nlohmann::ordered_json *, std::size(kFieldKeys)> members{};
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (const auto it = map.find(kFieldKeys[i].first); it != map.end())
            members[i] = &*it;
    }
    return fromMembers(members);
}

VaultItem VaultItem::fromMembers(std::span<const nlohmann::ordered_json *const, std::size(kMapKeys)> members)
{
    VaultItemFields fields;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i])
            fields.*kFieldKeys[i].second = valueOf(*members[i]);
    }
    return fromFields(std::move(fields));
}

VaultItem VaultItem::fromFields(VaultItemFields &&fields)
{
    if (fields.id.kind != VaultItemValue::Text)
        throw VaultItemTypeError("VaultItem field \"id\" must be a text");
    VaultItem item;
    item.id = std::move(fields.id.text);
    item.title = optionalText(fields.title, "title", QString());
    item.categoryType = optionalText(fields.categoryType, "category_type", QStringLiteral("credential"));
    item.encryptedPayload = optionalText(fields.encryptedPayload, "encrypted_payload", QString());
    item.color = optionalInteger(fields.color, "color");
    item.createdAt = optionalInteger(fields.createdAt, "created_at");
    item.updatedAt = optionalInteger(fields.updatedAt, "updated_at");
    item.deleted = optionalInteger(fields.deleted, "deleted") == 1;
    return item;
}
