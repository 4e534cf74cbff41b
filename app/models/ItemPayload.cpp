#include "models/ItemPayload.h"

#include "core/JsonTextForm.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

using json = nlohmann::ordered_json;

std::optional<QString> ItemPayload::field(const QString &key) const
{
    for (const auto &[name, value] : fields) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

void ItemPayload::setField(const QString &key, const QString &value)
{
    for (auto &entry : fields) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    fields.append({key, value});
}

namespace {

// The library's tree builder with a bound on nesting: a deeper start stops the parse.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit DepthLimitedBuilder(json &root) : json_sax_dom_parser(root, false), _root(root) {}

    bool start_object(std::size_t length)
    {
        if (++_depth > ItemPayloadFormat::kMaxDepth || !json_sax_dom_parser::start_object(length))
            return false;
        // The payload object gets room for the keys an item has at once. Its members are pairs
        // with a constant key, which the growing vector can only copy, not move: every growth
        // would copy the members read so far, nested lists and objects included.
        if (_depth == 1 && _root.is_object())
            _root.get_ref<json::object_t &>().reserve(kPayloadKeys);
        return true;
    }
    bool end_object()
    {
        --_depth;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t length)
    {
        return ++_depth <= ItemPayloadFormat::kMaxDepth && json_sax_dom_parser::start_array(length);
    }
    bool end_array()
    {
        --_depth;
        return json_sax_dom_parser::end_array();
    }

private:
    // A login's payload has fifteen keys at most; other types about as many.
    static constexpr std::size_t kPayloadKeys = 16;
    json &_root;
    int _depth = 0;
};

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

// The metadata keys every payload carries after its content.
constexpr std::array<const char *, 6> kMetadataKeys{"title",      "category_type", "color",
                                                    "created_at", "updated_at",    "deleted"};

// A member's key as text. The keys the writer itself puts in payloads (most of any item's keys)
// come from a table of shared texts, so that reading builds no new text for them.
QString keyText(const std::string &key)
{
    static const auto known = [] {
        std::unordered_map<std::string_view, QString> table;
        const auto add = [&table](const char *name) { table.emplace(name, QString::fromLatin1(name)); };
        for (const auto &content : kFixedContent) {
            for (const char *name : content.keys) {
                if (name)
                    add(name);
            }
        }
        for (const char *name : kMetadataKeys)
            add(name);
        return table;
    }();
    if (const auto found = known.find(std::string_view(key)); found != known.end())
        return found->second;
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

const FixedContent *fixedContentFor(const QString &categoryType)
{
    for (const auto &content : kFixedContent) {
        if (categoryType == QLatin1String(content.categoryType))
            return &content;
    }
    return nullptr;
}

// The value under key, trimmed, as a view into the payload (no text is copied for the
// writer, which converts it to UTF-8 at once); the key type is a Latin-1 or a Qt text.
template <typename Key>
QStringView trimmedField(const ItemPayload &payload, const Key &key)
{
    for (const auto &[name, value] : payload.fields) {
        if (name == key)
            return QStringView(value).trimmed();
    }
    return QStringView();
}

// Appends a key the object cannot hold yet: the writer knows its keys are distinct, so the
// object's linear search for an existing key (and the key's copy into a search string) is skipped.
void appendNew(json::object_t &members, const char *key, json value)
{
    members.emplace_back(key, std::move(value));
}

// Sets key's value, in the place of an existing key or appended.
void put(json::object_t &members, const char *key, json value)
{
    for (auto &member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(key, std::move(value));
}

// The payload's keys the reader handles itself, by their text as stored.
enum class ReservedKey { none, category, customFields, passwordHistory, passkey, credentialType };

ReservedKey reservedKeyOf(const std::string &key)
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

} // namespace

namespace ItemPayloadFormat {

const QStringList &passwordKeys()
{
    static const QStringList keys{QStringLiteral("field_password"), QStringLiteral("password"),
                                  QStringLiteral("accountPassword"), QStringLiteral("wifiPassword")};
    return keys;
}

bool isReservedKey(const QString &key)
{
    return key == QLatin1String("category") || key == QLatin1String("customFields") ||
           key == QLatin1String("passwordHistory") || key == QLatin1String("passkey") ||
           key == QLatin1String("credentialType");
}

bool isOneTimeSeedKey(const QString &key)
{
    return key == QLatin1String("field_totp_seed") || key.contains(QLatin1String("totp"), Qt::CaseInsensitive);
}

std::optional<json> parseObject(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return json::object();
    json root;
    DepthLimitedBuilder builder(root);
    const char *begin = utf8.data();
    const bool parsed =
        json::sax_parse(begin, begin + utf8.size(), &builder, nlohmann::detail::input_format_t::json, true, false);
    if (!parsed || builder.is_errored() || !root.is_object())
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
    ItemPayload content;
    // One pass over the members: keys are unique, so each reserved key is met at most once and
    // no further search of the (linear) object is needed.
    const json *custom = nullptr;
    const json *passkey = nullptr;
    const json *history = nullptr;
    content.fields.reserve(qsizetype(payload.size()));
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const std::string &key = it.key();
        const json &value = it.value();
        switch (reservedKeyOf(key)) {
        case ReservedKey::category:
            if (!value.is_null())
                content.tag = textOf(value);
            break;
        case ReservedKey::credentialType:
            if (!value.is_null())
                content.credentialType = textOf(value);
            break;
        case ReservedKey::customFields:
            custom = &value;
            break;
        case ReservedKey::passkey:
            passkey = &value;
            break;
        case ReservedKey::passwordHistory:
            history = &value;
            break;
        case ReservedKey::none:
            content.fields.append({keyText(key), textOf(value)});
            break;
        }
    }
    if (custom && custom->is_array()) {
        for (const auto &element : *custom) {
            if (element.is_object())
                content.customFields.append({textAt(element, "label", QString()), textAt(element, "value", QString()),
                                             isTrue(element, "isObscured")});
        }
    }
    if (passkey && passkey->is_object())
        content.passkey = PasskeyCredential::fromJson(*passkey, nowMs);
    if (history && history->is_array()) {
        for (const auto &element : *history) {
            if (element.is_object())
                content.passwordHistory.append(element);
        }
    }
    return content;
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

QString passwordOf(const ItemPayload &payload)
{
    static const QStringList order{QStringLiteral("password"), QStringLiteral("field_password"),
                                   QStringLiteral("accountPassword"), QStringLiteral("wifiPassword")};
    for (const QString &key : order) {
        if (const auto value = payload.field(key))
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
    const auto set = fixed ? appendNew : put;
    if (fixed) {
        members.reserve(16);
        for (const char *key : fixed->keys) {
            if (key)
                appendNew(members, key, utf8Of(trimmedField(payload, QLatin1StringView(key))));
        }
        if (metadata.categoryType == QLatin1String("credential"))
            appendNew(members, "credentialType", utf8Of(payload.credentialType));
        appendNew(members, "category", utf8Of(payload.tag));
    } else {
        members.reserve(std::size_t(10 + presetFields.size() + payload.fields.size()));
        appendNew(members, "category", utf8Of(payload.tag));
        for (const CustomFieldTemplate &field : presetFields)
            object[utf8Of(field.key)] = utf8Of(trimmedField(payload, field.key));
        for (const auto &[key, value] : payload.fields) {
            std::string name = utf8Of(key);
            if (!object.contains(name))
                object[std::move(name)] = utf8Of(QStringView(value).trimmed());
        }
    }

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
    set(members, "customFields", std::move(custom));

    if (payload.passkey)
        set(members, "passkey", payload.passkey->toJson());

    if (!payload.passwordHistory.isEmpty()) {
        json history = json::array();
        for (const json &element : payload.passwordHistory) {
            if (history.size() == std::size_t(kMaxHistory))
                break;
            if (!element.is_object())
                continue;
            json copy = element;
            copy.erase("_isHidden");
            history.push_back(std::move(copy));
        }
        set(members, "passwordHistory", std::move(history));
    }

    // A metadata key carried over as a field keeps its place and takes its typed value.
    set(members, "title", utf8Of(QStringView(metadata.title).trimmed()));
    set(members, "category_type", utf8Of(metadata.categoryType));
    set(members, "color", metadata.color);
    set(members, "created_at", metadata.createdAt);
    set(members, "updated_at", metadata.updatedAt);
    set(members, "deleted", metadata.deleted ? 1 : 0);
    return object;
}

std::string dump(const json &payload)
{
    return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace ItemPayloadFormat
