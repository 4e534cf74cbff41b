#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Reading the JSON bodies of cloud servers: one depth-limited parse, and lookups that give
// nothing for a missing member or one of another type.
namespace CloudJson {

inline constexpr int kMaxDepth = 32;

// Nothing when the body is not a JSON object within the depth limit.
std::optional<nlohmann::ordered_json> parseObject(const QByteArray &body);
std::optional<QString> text(const nlohmann::ordered_json &object, const char *key);
std::optional<qint64> integer(const nlohmann::ordered_json &object, const char *key);

} // namespace CloudJson
