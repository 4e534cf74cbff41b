#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Typed reads of the catalogue's JSON objects. Errors name the key, never the value.
namespace JsonFields {

// The object itself; throws TemplateFormatError naming what when it is not an object.
const nlohmann::ordered_json &object(const nlohmann::ordered_json &value, const char *what);
QString requiredText(const nlohmann::ordered_json &map, const char *key);
// Absent and null give none.
std::optional<QString> optionalText(const nlohmann::ordered_json &map, const char *key);
// Absent and null give false.
bool optionalBool(const nlohmann::ordered_json &map, const char *key);

} // namespace JsonFields
