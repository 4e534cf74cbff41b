#include "models/ItemPayload.h"

#include "core/JsonMemberStreams.h"
#include "core/JsonTextForm.h"
#include "core/JsonTreeBuilder.h"
#include "core/KeyPositionIndex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

using json = nlohmann::ordered_json;

std::optional<QString> ItemPayload::field(const QString &key) const
{
    return fields.value(key);
}

void ItemPayload::setField(const QString &key, const QString &value)
{
    fields.set(key, value);
}

namespace {

// A field value in its text form (JsonTextForm's), as UTF-8. Texts, numbers, booleans and null
// are written straight into the string; only objects and lists go through JsonTextForm.
std::string utf8TextOf(const json &value)
{
    switch (value.type()) {
    case json::value_t::string:
        return value.get_ref<const std::string &>();
    case json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case json::value_t::number_float:
        return value.dump();
    case json::value_t::null:
        return std::string();
    default:
        break;
    }
    const QByteArray text = JsonTextForm::of(value).toUtf8();
    return std::string(text.constData(), std::size_t(text.size()));
}

QString textOf(const json &value)
{
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        // Most texts are ASCII, whose widening is cheaper than decoding UTF-8.
        const QLatin1StringView latin1(text.data(), qsizetype(text.size()));
        if (QtPrivate::isAscii(latin1))
            return QString(latin1);
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return JsonTextForm::of(value);
}

// UTF-8 straight into the string for the usual all-ASCII text (one allocation instead of a
// QByteArray and its copy); any other text goes through Qt's encoder.
std::string utf8Of(QStringView text)
{
    std::string bytes(std::size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x80) {
            const QByteArray encoded = text.toUtf8();
            return std::string(encoded.constData(), std::size_t(encoded.size()));
        }
        bytes[std::size_t(i)] = char(unit);
    }
    return bytes;
}

// A present, non-null value in its text form, else the fallback.
QString textAt(const json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return textOf(*it);
}

bool isTrue(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

struct FixedContent {
    const char *categoryType;
    std::array<const char *, 5> keys;
};

// The three types whose forms are the editor's own, with their content keys in written order.
constexpr std::array<FixedContent, 3> kFixedContent{{
    {"credential", {"username", "password", "url", "notes", nullptr}},
    {"creditCard", {"cardHolder", "cardNumber", "expiryDate", "cvv", "pin"}},
    {"identity", {"fullName", "identityNumber", "dateOfBirth", "dateOfIssue", "dateOfExpiry"}},
}};

const FixedContent *fixedContentFor(const QString &categoryType)
{
    for (const auto &content : kFixedContent) {
        if (categoryType == QLatin1String(content.categoryType))
            return &content;
    }
    return nullptr;
}

// UTF-8 text trimmed as QString::trimmed trims: only a text that starts or ends with white space
// (or with a character past ASCII, which may be white space) goes through a conversion.
std::string trimmedUtf8(const std::string &text)
{
    const auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !QChar::isSpace(c); };
    if (text.empty() || (plain(text.front()) && plain(text.back())))
        return text;
    const QByteArray trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toUtf8();
    return std::string(trimmed.constData(), std::size_t(trimmed.size()));
}

// The value under a UTF-8 key, trimmed; the empty text when the key is not held.
std::string trimmedField(const ItemPayload &payload, std::string_view key)
{
    const std::string *value = payload.fields.find(key);
    return value ? trimmedUtf8(*value) : std::string();
}

// Appends a key the object cannot hold yet: the writer knows its keys are distinct, so the
// object's linear search for an existing key (and the key's copy into a search string) is skipped.
void appendNew(json::object_t &members, std::string_view key, json value)
{
    members.emplace_back(std::string(key), std::move(value));
}

// Sets key's value, in the place of an existing key or appended.
void put(json::object_t &members, std::string_view key, json value)
{
    for (auto &member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(std::string(key), std::move(value));
}

// The payload's keys the reader handles itself, by their text as stored.
enum class ReservedKey { none, category, customFields, passwordHistory, passkey, credentialType };

ReservedKey reservedKeyOf(std::string_view key)
{
    // The five names differ in length: one comparison per key at most.
    switch (key.size()) {
    case 8:
        return key == "category" ? ReservedKey::category : ReservedKey::none;
    case 12:
        return key == "customFields" ? ReservedKey::customFields : ReservedKey::none;
    case 15:
        return key == "passwordHistory" ? ReservedKey::passwordHistory : ReservedKey::none;
    case 7:
        return key == "passkey" ? ReservedKey::passkey : ReservedKey::none;
    case 14:
        return key == "credentialType" ? ReservedKey::credentialType : ReservedKey::none;
    default:
        return ReservedKey::none;
    }
}

// Above this size a payload's fields get their room before they are read.
constexpr qsizetype kCountedPayloadSize = 64 * 1024;

// The editor's reading of a payload, one member at a time in the payload's order: from a tree
// or straight from the text, with no tree of the whole payload held. A key met again keeps its
// first place among the fields and takes the last value, as in a parsed object.
class EditorPayloadReading {
public:
    void reserve(std::size_t members) { m_content.fields.reserve(qsizetype(members)); }

    void member(std::string key, json &&value)
    {
        const ReservedKey reserved = reservedKeyOf(key);
        if (reserved != ReservedKey::none) {
            reservedMember(reserved, std::move(value));
            return;
        }
        m_content.fields.set(std::move(key),
                             value.is_string() ? std::move(value.get_ref<std::string &>()) : utf8TextOf(value));
    }

    // A member of a tree that stays whole: a field's text is copied straight from it.
    void member(std::string key, const json &value)
    {
        const ReservedKey reserved = reservedKeyOf(key);
        if (reserved != ReservedKey::none) {
            reservedMember(reserved, json(value));
            return;
        }
        m_content.fields.set(std::move(key), utf8TextOf(value));
    }

    // Throws PasskeyFormatError on a passkey object that does not read.
    ItemPayload finish(qint64 nowMs)
    {
        ItemPayload content = std::move(m_content);
        if (!m_category.is_null())
            content.tag = textOf(m_category);
        if (!m_credentialType.is_null())
            content.credentialType = textOf(m_credentialType);
        if (m_custom.is_array()) {
            for (const auto &element : m_custom) {
                if (element.is_object())
                    content.customFields.append({textAt(element, "label", QString()),
                                                 textAt(element, "value", QString()), isTrue(element, "isObscured")});
            }
        }
        if (m_passkey.is_object())
            content.passkey = PasskeyCredential::fromJson(m_passkey, nowMs);
        if (m_history.is_array()) {
            for (auto &element : m_history) {
                if (element.is_object())
                    content.passwordHistory.append(std::move(element));
            }
        }
        return content;
    }

private:
    void reservedMember(ReservedKey reserved, json &&value)
    {
        switch (reserved) {
        case ReservedKey::category:
            m_category = std::move(value);
            break;
        case ReservedKey::credentialType:
            m_credentialType = std::move(value);
            break;
        case ReservedKey::customFields:
            m_custom = std::move(value);
            break;
        case ReservedKey::passkey:
            m_passkey = std::move(value);
            break;
        case ReservedKey::passwordHistory:
            m_history = std::move(value);
            break;
        case ReservedKey::none:
            break;
        }
    }

    ItemPayload m_content;
    // The reserved members, each the last of its key (null when absent).
    json m_category;
    json m_credentialType;
    json m_custom;
    json m_passkey;
    json m_history;
};

// Writes an item payload's members. Keys known to be distinct are appended as they come;
// otherwise each key already written keeps its place (a text field written once, a typed member
// taking the place's value), looked up in constant time.
class PayloadMemberWriter {
public:
    PayloadMemberWriter(json::object_t &members, bool distinctKeys) : m_members(members), m_distinctKeys(distinctKeys)
    {
    }

    // A content field: the first of a key is kept.
    void appendOnce(std::string key, std::string value)
    {
        if (m_distinctKeys) {
            m_members.emplace_back(std::move(key), std::move(value));
            return;
        }
        const auto keyAt = [this](std::size_t i) {
            return std::string_view(m_members.begin()[std::ptrdiff_t(i)].first);
        };
        if (m_written.find(key, m_members.size(), keyAt) != KeyPositionIndex::npos)
            return;
        m_members.emplace_back(std::move(key), std::move(value));
        m_written.added(m_members.size(), keyAt);
    }

    // A member of its own: the value of a key already there is replaced in its place.
    void set(std::string_view key, json value)
    {
        if (m_distinctKeys)
            appendNew(m_members, key, std::move(value));
        else
            put(m_members, key, std::move(value));
    }

private:
    json::object_t &m_members;
    bool m_distinctKeys;
    // The keys appendOnce wrote, so that each later one is looked up in constant time (a fixed
    // form's own keys need no look-up).
    KeyPositionIndex m_written;
};

// The content fields: a fixed form's own keys (and its category), or the category and the
// payload's own fields, with the fields of the template the form shows beside them.
void writeContentMembers(PayloadMemberWriter &writer, const ItemPayload &payload,
                         const QList<CustomFieldTemplate> &presetFields, const FixedContent *fixed,
                         const QString &categoryType)
{
    if (fixed) {
        for (const char *key : fixed->keys) {
            if (key)
                writer.appendOnce(key, trimmedField(payload, key));
        }
        if (categoryType == QLatin1String("credential"))
            writer.appendOnce("credentialType", utf8Of(payload.credentialType));
        writer.appendOnce("category", utf8Of(payload.tag));
    } else {
        writer.appendOnce("category", utf8Of(payload.tag));
    }
    // For a fixed type these are the fields of a template the form shows beside its own.
    for (const CustomFieldTemplate &field : presetFields) {
        std::string key = utf8Of(field.key);
        std::string value = trimmedField(payload, key);
        writer.appendOnce(std::move(key), std::move(value));
    }
    if (!fixed) {
        for (const auto &[key, value] : payload.fields)
            writer.appendOnce(key, trimmedUtf8(value));
    }
}

// The custom fields as written: trimmed, the ones with neither label nor value left out.
json customFieldList(const ItemPayload &payload)
{
    json custom = json::array();
    for (const ItemCustomField &field : payload.customFields) {
        const QStringView label = QStringView(field.label).trimmed();
        const QStringView value = QStringView(field.value).trimmed();
        if (label.isEmpty() && value.isEmpty())
            continue;
        json element = json::object();
        auto &elementMembers = element.get_ref<json::object_t &>();
        elementMembers.reserve(3);
        appendNew(elementMembers, "label", utf8Of(label));
        appendNew(elementMembers, "value", utf8Of(value));
        appendNew(elementMembers, "isObscured", field.isObscured);
        custom.push_back(std::move(element));
    }
    return custom;
}

// The password history as written: its first kMaxHistory objects, without their display state.
json writtenPasswordHistory(const ItemPayload &payload)
{
    json history = json::array();
    for (const json &element : payload.passwordHistory) {
        if (history.size() == std::size_t(ItemPayloadFormat::kMaxHistory))
            break;
        if (!element.is_object())
            continue;
        json copy = element;
        copy.erase("_isHidden");
        history.push_back(std::move(copy));
    }
    return history;
}

} // namespace

namespace ItemPayloadFormat {

const QStringList &passwordKeys()
{
    static const QStringList keys{QStringLiteral("field_password"), QStringLiteral("password"),
                                  QStringLiteral("accountPassword"), QStringLiteral("wifiPassword")};
    return keys;
}

const QStringList &fixedKeys()
{
    static const QStringList keys = [] {
        QStringList all;
        for (const auto &content : kFixedContent) {
            for (const char *key : content.keys) {
                if (key)
                    all << QLatin1String(key);
            }
        }
        return all;
    }();
    return keys;
}

bool isOneTimeSeedKey(const QString &key)
{
    return key == QLatin1String("field_totp_seed") || key.contains(QLatin1String("totp"), Qt::CaseInsensitive);
}

std::optional<json> parseObject(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return json::object();
    auto root = BoundedJson::parse(utf8);
    if (!root || !root->is_object())
        return std::nullopt;
    return root;
}

std::optional<json> parseObjectText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    auto object = parseObject(QByteArrayView(utf8));
    utf8.fill('\0');
    return object;
}

ItemPayload read(const json &payload, qint64 nowMs)
{
    EditorPayloadReading reading;
    reading.reserve(payload.size());
    for (auto it = payload.begin(); it != payload.end(); ++it)
        reading.member(it.key(), it.value());
    return reading.finish(nowMs);
}

ItemPayload read(json &&payload, qint64 nowMs)
{
    if (!payload.is_object())
        return read(std::as_const(payload), nowMs);
    EditorPayloadReading reading;
    auto &members = payload.get_ref<json::object_t &>();
    reading.reserve(members.size());
    // The keys are const in the tree and copied; the values, texts above all, are moved out.
    for (auto &[key, value] : members)
        reading.member(key, std::move(value));
    // The moved-from members go at once, each in its place: the tree's own teardown would first
    // move every one of them into a list of its own.
    members.clear();
    return reading.finish(nowMs);
}

std::optional<ItemPayload> read(QByteArrayView utf8, qint64 nowMs)
{
    EditorPayloadReading reading;
    // A wide payload's fields get their room at once: a growing list of them would hold its old
    // and its new room together, half again the fields' own size. Every member has a colon of
    // its own and takes five bytes at least, so the room is never short; what is reserved past
    // the members is never touched, and costs address space only.
    if (utf8.size() > kCountedPayloadSize) {
        const auto colons = std::size_t(std::count(utf8.begin(), utf8.end(), ':'));
        reading.reserve(std::min(colons, std::size_t(utf8.size()) / 5 + 1));
    }
    if (!utf8.isEmpty()) {
        const bool read = BoundedJson::forEachMember(utf8, [&reading](std::string &&key, json &&value) {
            reading.member(std::move(key), std::move(value));
            return true;
        });
        if (!read)
            return std::nullopt;
    }
    return reading.finish(nowMs);
}

QString tagOf(const json &payload)
{
    return textAt(payload, "category", QStringLiteral("General")).trimmed();
}

bool hasPasskey(const json &payload)
{
    const auto passkey = payload.find("passkey");
    return passkey != payload.end() && passkey->is_object();
}

QString passwordOf(const QString &categoryType, const QString &loginPassword, const ItemFieldList &fields)
{
    if (categoryType == QLatin1String("credential") && !loginPassword.trimmed().isEmpty())
        return loginPassword;
    for (const QString &key : passwordKeys()) {
        if (const auto value = fields.value(key))
            return *value;
    }
    return QString();
}

json write(const ItemPayload &payload, const QList<CustomFieldTemplate> &presetFields,
           const ItemPayloadMetadata &metadata)
{
    json object = json::object();
    auto &members = object.get_ref<json::object_t &>();
    const FixedContent *fixed = fixedContentFor(metadata.categoryType);
    // A fixed form writes distinct keys of its own only; any other form carries keys from the
    // stored payload, and one of those may be a key written below (it keeps its place).
    PayloadMemberWriter writer(members, fixed && presetFields.isEmpty());
    members.reserve(std::size_t(16 + presetFields.size() + (fixed ? 0 : payload.fields.size())));
    writeContentMembers(writer, payload, presetFields, fixed, metadata.categoryType);
    writer.set("customFields", customFieldList(payload));
    if (payload.passkey)
        writer.set("passkey", payload.passkey->toJson());
    if (!payload.passwordHistory.isEmpty())
        writer.set("passwordHistory", writtenPasswordHistory(payload));
    // A metadata key carried over as a field keeps its place and takes its typed value.
    writer.set("title", utf8Of(QStringView(metadata.title).trimmed()));
    writer.set("category_type", utf8Of(metadata.categoryType));
    writer.set("color", metadata.color);
    writer.set("created_at", metadata.createdAt);
    writer.set("updated_at", metadata.updatedAt);
    writer.set("deleted", metadata.deleted ? 1 : 0);
    return object;
}

std::string dump(const json &payload)
{
    return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace ItemPayloadFormat
