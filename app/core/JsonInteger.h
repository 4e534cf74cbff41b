#pragma once

#include <QtGlobal>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Integers of JSON documents as the signed 64-bit values this program keeps. The parser stores
// a non-negative integer as unsigned, and reading an unsigned one above the signed range as
// signed would wrap it (2^63 becoming its negative): such a value is no 64-bit integer here.
namespace JsonInteger {

// Whether an unsigned integer from the parser fits a signed 64-bit value.
constexpr bool fitsSigned(quint64 value)
{
    return value <= quint64(std::numeric_limits<qint64>::max());
}

// The value as a signed 64-bit integer; none for anything else (texts, reals, booleans and
// integers outside the signed range).
std::optional<qint64> of(const nlohmann::ordered_json &value);

} // namespace JsonInteger
