#pragma once

#include "core/JsonEventParser.h"

#include <QByteArrayView>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Changes to a few top-level members of an object made in its text: the new values are
// spliced into the original bytes, so that every other value keeps its bytes as they stand
// (numbers such as 1.10, -0 or 123456789012345678901234567890, escapes, blanks and order) and
// no tree of the object is ever built.
namespace BoundedJson {

// Where the named members of an object stand in its text, read in one pass.
struct MemberPlaces {
    // One occurrence of a named member: its key's place among the names, and the bytes of its
    // value, [begin, end).
    struct Value {
        std::size_t key = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // The named members as parseObjectMembers keeps them with Containers::Empty: texts,
    // numbers, booleans and nulls as themselves, objects and lists by kind; the last of
    // duplicates wins.
    Json members = Json::object();
    std::vector<Value> values; // every occurrence, in the text's order
    std::size_t closingBrace = 0;
    bool hasMembers = false;
};

// The places of the members named in `keys`; none when the text is not well-formed JSON of an
// object or nests too deep.
std::optional<MemberPlaces> findMembers(QByteArrayView text, std::span<const std::string_view> keys);

// New values, as JSON text, for the members named in the same `keys`: none keeps a member as it
// stands.
using MemberTexts = std::vector<std::optional<std::string>>;

// The size of spliceMembers' text.
std::size_t splicedSize(QByteArrayView text, const MemberPlaces &places, std::span<const std::string_view> keys,
                        const MemberTexts &values);
// Writes the text with every occurrence of each member that has a new value given that value,
// and those the object lacks added before its closing brace, in the order of `keys`, into `out`
// (splicedSize bytes): it may be a buffer that is wiped after use, as nothing else is allocated
// for the text. The names must be plain keys that need no escapes.
void spliceMembers(QByteArrayView text, const MemberPlaces &places, std::span<const std::string_view> keys,
                   const MemberTexts &values, std::span<char> out);

} // namespace BoundedJson
