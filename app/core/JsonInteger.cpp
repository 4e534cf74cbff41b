/*
 * Converts a parsed JSON integer to qint64, checking unsigned values first so that one above the
 * signed maximum is refused rather than wrapped.
 */
#include "core/JsonInteger.h"

#include <nlohmann/json.hpp>

std::optional<qint64> JsonInteger::of(const nlohmann::ordered_json &value)
{
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<quint64>();
        if (!fitsSigned(unsignedValue))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}
