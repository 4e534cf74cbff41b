/*
 * Reads and writes one catalogue service template and derives a colour value and a logo file name
 * from its texts. fromJson checks keys through JsonFields and throws TemplateFormatError on the
 * first bad one; toJson leaves out an unset colour and an empty URL list, both of which fromJson
 * reads back as the same values.
 */
#include "models/PasswordTemplate.h"

#include "models/JsonFields.h"
#include "models/TemplateFormatError.h"

#include <nlohmann/json.hpp>

PasswordTemplate PasswordTemplate::fromJson(const nlohmann::ordered_json &map)
{
    // The object check comes first, so find is never run on a non-object.
    JsonFields::object(map, "Template");
    PasswordTemplate result;
    result.id = JsonFields::requiredText(map, "id");
    result.categoryId = JsonFields::requiredText(map, "categoryId");
    result.name = JsonFields::requiredText(map, "name");
    result.icon = JsonFields::requiredText(map, "icon");
    result.color = JsonFields::optionalText(map, "color");

    const auto urls = map.find("urls");
    // "urls" is optional and null counts as absent; a single non-text element rejects the whole
    // template.
    if (urls != map.end() && !urls->is_null()) {
        if (!urls->is_array())
            throw TemplateFormatError("\"urls\" must be a list of texts");
        for (const auto &url : *urls) {
            if (!url.is_string())
                throw TemplateFormatError("\"urls\" must be a list of texts");
            result.urls.append(QString::fromStdString(url.get<std::string>()));
        }
    }

    const auto fields = map.find("fields");
    // "fields" is required, but an empty list is accepted.
    if (fields == map.end() || !fields->is_array())
        throw TemplateFormatError("\"fields\" must be a list");
    for (const auto &field : *fields)
        result.fields.append(TemplateField::fromJson(field));
    return result;
}

nlohmann::ordered_json PasswordTemplate::toJson() const
{
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = id.toStdString();
    map["categoryId"] = categoryId.toStdString();
    map["name"] = name.toStdString();
    map["icon"] = icon.toStdString();
    if (color)
        map["color"] = color->toStdString();
    if (!urls.isEmpty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QString &url : urls)
            list.push_back(url.toStdString());
        map["urls"] = std::move(list);
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TemplateField &field : fields)
        list.push_back(field.toJson());
    map["fields"] = std::move(list);
    return map;
}

std::optional<quint32> PasswordTemplate::brandColor() const
{
    if (!color || color->isEmpty())
        return std::nullopt;
    QString text = *color;
    // Every "#" is removed, wherever it stands, before the ends are trimmed. Example: "#4D95F3"
    // becomes "4D95F3", gains the opaque "FF" prefix and gives 0xFF4D95F3; an eight-digit text
    // keeps the alpha it states.
    text.remove(QLatin1Char('#'));
    text = text.trimmed();
    if (text.size() == 6)
        text.prepend(QLatin1String("FF"));
    // Hexadecimal digits only: no sign, no "0x", no inner blanks; at most 64 bits.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        // isHex below, not toInt, decides which characters pass; digit is used only after that
        // check.
        const int digit = QStringView(&c, 1).toInt(nullptr, 16);
        const bool isHex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!isHex)
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    // Up to sixteen digits are accepted, but only the low 32 bits are kept, so longer texts give
    // their last eight digits.
    return quint32(value & 0xFFFFFFFFu);
}

std::optional<QString> PasswordTemplate::logoFileName() const
{
    // A leading dot is refused and no slash or backslash can pass the loop, so ".." and "a/b" give
    // none; uppercase letters give none too.
    if (icon.isEmpty() || icon.startsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QChar c : icon) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
                             c == QLatin1Char('.') || c == QLatin1Char('-');
        if (!allowed)
            return std::nullopt;
    }
    return icon;
}
