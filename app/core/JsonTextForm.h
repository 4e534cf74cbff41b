#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// A JSON value as plain text for people: texts unchanged, numbers in decimal, booleans as
// "true"/"false", objects as "{key: value, ...}" and lists as "[a, b]", recursively and without
// quotation marks; null gives "".
namespace JsonTextForm {
QString of(const nlohmann::ordered_json &value);
}
