/*
 * Typed lookups in catalogue JSON objects, throwing TemplateFormatError with a message that holds
 * only the key or the caller's label, so stored values never reach an error text. Callers run
 * object first, then read members by key.
 */
#include "models/JsonFields.h"

#include "models/TemplateFormatError.h"

#include <nlohmann/json.hpp>

namespace JsonFields {

const nlohmann::ordered_json &object(const nlohmann::ordered_json &value, const char *what)
{
    if (!value.is_object())
        throw TemplateFormatError(std::string(what) + " must be an object");
    return value;
}

QString requiredText(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    // A present key holding a number, boolean, null or container fails just like a missing one.
    if (it == map.end() || !it->is_string())
        throw TemplateFormatError(std::string("\"") + key + "\" must be a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionalText(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    // Null is treated as absent, but any other non-text value, such as a number, throws.
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw TemplateFormatError(std::string("\"") + key + "\" must be a text");
    return QString::fromStdString(it->get<std::string>());
}

bool optionalBool(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    // Only a real JSON boolean passes, so the text "true" throws rather than reading as true.
    if (it == map.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        throw TemplateFormatError(std::string("\"") + key + "\" must be a boolean");
    return it->get<bool>();
}

} // namespace JsonFields
