#include "models/ItemPayload.h"

#include "core/JsonTextForm.h"

#include <array>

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
    explicit DepthLimitedBuilder(json &root) : json_sax_dom_parser(root, false) {}

    bool start_object(std::size_t length)
    {
        return ++_depth <= ItemPayloadFormat::kMaxDepth && json_sax_dom_parser::start_object(length);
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
    int _depth = 0;
};

QString textOf(const json &value)
{
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return JsonTextForm::of(value);
}

std::string utf8Of(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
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

QString trimmedField(const ItemPayload &payload, const QString &key)
{
    return payload.field(key).value_or(QString()).trimmed();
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
    content.tag = textAt(payload, "category", QStringLiteral("General"));
    content.credentialType = textAt(payload, "credentialType", QStringLiteral("website"));
    content.fields.reserve(qsizetype(payload.size()));
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!isReservedKey(key))
            content.fields.append({key, textOf(it.value())});
    }
    if (const auto custom = payload.find("customFields"); custom != payload.end() && custom->is_array()) {
        for (const auto &element : *custom) {
            if (element.is_object())
                content.customFields.append({textAt(element, "label", QString()), textAt(element, "value", QString()),
                                             isTrue(element, "isObscured")});
        }
    }
    if (const auto passkey = payload.find("passkey"); passkey != payload.end() && passkey->is_object())
        content.passkey = PasskeyCredential::fromJson(*passkey, nowMs);
    if (const auto history = payload.find("passwordHistory"); history != payload.end() && history->is_array()) {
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
    if (const FixedContent *fixed = fixedContentFor(metadata.categoryType)) {
        for (const char *key : fixed->keys) {
            if (key)
                object[key] = utf8Of(trimmedField(payload, QLatin1String(key)));
        }
        if (metadata.categoryType == QLatin1String("credential"))
            object["credentialType"] = utf8Of(payload.credentialType);
        object["category"] = utf8Of(payload.tag);
    } else {
        object["category"] = utf8Of(payload.tag);
        for (const CustomFieldTemplate &field : presetFields)
            object[utf8Of(field.key)] = utf8Of(trimmedField(payload, field.key));
        for (const auto &[key, value] : payload.fields) {
            std::string name = utf8Of(key);
            if (!object.contains(name))
                object[std::move(name)] = utf8Of(value.trimmed());
        }
    }

    json custom = json::array();
    for (const ItemCustomField &field : payload.customFields) {
        const QString label = field.label.trimmed();
        const QString value = field.value.trimmed();
        if (label.isEmpty() && value.isEmpty())
            continue;
        json element = json::object();
        element["label"] = utf8Of(label);
        element["value"] = utf8Of(value);
        element["isObscured"] = field.isObscured;
        custom.push_back(std::move(element));
    }
    object["customFields"] = std::move(custom);

    if (payload.passkey)
        object["passkey"] = payload.passkey->toJson();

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
        object["passwordHistory"] = std::move(history);
    }

    // A metadata key carried over as a field keeps its place and takes its typed value.
    object["title"] = utf8Of(metadata.title.trimmed());
    object["category_type"] = utf8Of(metadata.categoryType);
    object["color"] = metadata.color;
    object["created_at"] = metadata.createdAt;
    object["updated_at"] = metadata.updatedAt;
    object["deleted"] = metadata.deleted ? 1 : 0;
    return object;
}

std::string dump(const json &payload)
{
    return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace ItemPayloadFormat
