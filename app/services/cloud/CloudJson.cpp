#include "services/cloud/CloudJson.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {
struct TooDeep : std::exception {};
} // namespace

std::optional<nlohmann::ordered_json> CloudJson::parseObject(const QByteArray &body)
{
    try {
        auto value = nlohmann::ordered_json::parse(
            body.begin(), body.end(), [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json &) {
                if (depth > kMaxDepth)
                    throw TooDeep();
                return true;
            });
        if (!value.is_object())
            return std::nullopt;
        return value;
    } catch (const TooDeep &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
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
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}
