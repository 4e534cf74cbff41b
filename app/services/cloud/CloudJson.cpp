#include "services/cloud/CloudJson.h"

#include "core/JsonInteger.h"
#include "core/JsonTreeBuilder.h"
#include "services/cloud/CloudHttp.h"

#include <nlohmann/json.hpp>

std::optional<nlohmann::ordered_json> CloudJson::parseObject(const QByteArray &body)
{
    // The bounded reader: its cost stays linear in the body's size whatever the shape (wide
    // objects included), and nesting past its limit is refused before any tree is built.
    if (body.size() > CloudHttp::kAnswerLimit)
        return std::nullopt;
    auto value = BoundedJson::parse(body);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

std::optional<QString> CloudJson::text(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> CloudJson::integer(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return JsonInteger::of(*it);
}
