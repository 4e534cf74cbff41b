#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Reading the JSON bodies of cloud servers: the bounded parse (BoundedJson), and lookups that
// give nothing for a missing member or one of another type.
namespace CloudJson {

// Nothing when the body is larger than CloudHttp::kAnswerLimit or is not a JSON object within
// the reader's depth limit.
std::optional<nlohmann::ordered_json> parseObject(const QByteArray &body);
std::optional<QString> text(const nlohmann::ordered_json &object, const char *key);
std::optional<qint64> integer(const nlohmann::ordered_json &object, const char *key);

} // namespace CloudJson
