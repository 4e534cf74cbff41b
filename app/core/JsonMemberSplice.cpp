/*
 * Finds, in one SAX pass, the byte ranges of the values of named top-level members of a JSON
 * object, plus the offset of its closing brace, and then rewrites the text from those ranges.
 * findMembers fills a MemberPlaces; splicedSize gives the exact output length from it;
 * spliceMembers must then be called with the same keys and values and a buffer of that length.
 * spliceMembers copies the untouched bytes between ranges, writes each new value over its range,
 * and adds absent members before the closing brace.
 */
#include "core/JsonMemberSplice.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace BoundedJson {

namespace {

// Notes where the named top-level members of an object stand while the parser reads it.
class MemberPlaceReader : public SaxTypes {
public:
    // The reader writes into the caller's MemberPlaces as it goes, so that object must outlive the
    // parse.
    MemberPlaceReader(std::span<const std::string_view> keys, MemberPlaces &places) : m_keys(keys), m_places(places) {}

    // Keeps the first byte of the text and a reference to the parser's read position, so that at()
    // gives a byte offset at any event. The offsets below take that position as standing just past
    // the token read last.
    void follow(const char *begin, const unsigned char *const &cursor)
    {
        m_begin = reinterpret_cast<const unsigned char *>(begin);
        m_cursor = &cursor;
    }

    bool null() { return scalar(Json()); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return scalar(Json(value)); }
    // Only a named member's text is kept; the others are not even copied.
    bool string(string_t &text) { return scalar(wanted() ? Json(std::move(text)) : Json()); }
    bool binary(binary_t &) { return false; }
    // Only a named member's text is decoded.
    bool wantsText() const { return wanted(); }

    // Only keys of the root object count. m_keyEnd lands just past the key's closing quote.
    // hasMembers notes that the object has at least one member, so that an added member needs a
    // leading comma. A name listed twice in keys takes its first index.
    bool key(string_t &name)
    {
        if (m_depth != 1)
            return true;
        m_places.hasMembers = true;
        m_keyEnd = at();
        const auto found = std::find(m_keys.begin(), m_keys.end(), std::string_view(name));
        m_wanted = found == m_keys.end() ? kNone : std::size_t(found - m_keys.begin());
        return true;
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    // Marks a key that is not among the names; no index into keys can reach it.
    static constexpr std::size_t kNone = std::size_t(-1);

    std::size_t at() const { return std::size_t(*m_cursor - m_begin); }
    bool wanted() const { return m_depth == 1 && m_wanted != kNone; }

    static bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The first byte of the value after the key read last: past the blanks, its colon and
    // the blanks after it, all of which the parser has checked by the time the value is read.
    std::size_t valueBegin() const
    {
        // Example: for "a" : 5, m_keyEnd is the space after the quote; one blank, the colon and
        // one blank are passed, and p stops on the 5.
        const unsigned char *p = m_begin + m_keyEnd;
        while (isBlank(*p))
            ++p;
        ++p; // the colon
        while (isBlank(*p))
            ++p;
        return std::size_t(p - m_begin);
    }

    // members keeps the last occurrence of a duplicated name, while values records every
    // occurrence so that each one can be replaced.
    void keep(Json value, std::size_t begin, std::size_t end)
    {
        m_places.members[std::string(m_keys[m_wanted])] = std::move(value);
        m_places.values.push_back({m_wanted, begin, end});
    }

    // For a scalar, at() is just past its last byte, so the range of a text covers both of its
    // quotes.
    bool scalar(Json value)
    {
        // A document that is not an object is refused at once.
        if (m_depth == 0)
            return false;
        if (wanted())
            keep(std::move(value), valueBegin(), at());
        return true;
    }

    // The root opens depth 1, and a root list is refused. A wanted container opened at depth 1
    // begins at its bracket, just read; containers nested in it see depth 2 or more, so wanted()
    // is false and that begin is not overwritten.
    bool open(bool object)
    {
        if (m_depth == 0) {
            if (!object)
                return false;
            m_depth = 1;
            return true;
        }
        if (wanted()) {
            m_containerBegin = at() - 1;
            m_containerIsObject = object;
        }
        ++m_depth;
        return true;
    }

    // Closing back to depth 0 is the root's brace. Closing back to depth 1 with a wanted key ends
    // that member's container. Example: in {"a":[1,2]} the list opens with the cursor at 6, so it
    // begins at 5; it closes with the cursor at 10, giving [5,10), which is [1,2], and the root's
    // brace is at 10.
    bool close()
    {
        --m_depth;
        if (m_depth == 0)
            m_places.closingBrace = at() - 1;
        else if (wanted())
            keep(m_containerIsObject ? Json::object() : Json::array(), m_containerBegin, at());
        return true;
    }

    std::span<const std::string_view> m_keys;
    MemberPlaces &m_places;
    const unsigned char *m_begin = nullptr;
    const unsigned char *const *m_cursor = nullptr;
    std::size_t m_depth = 0;
    std::size_t m_keyEnd = 0;
    std::size_t m_wanted = kNone;
    std::size_t m_containerBegin = 0;
    bool m_containerIsObject = false;
};

// Whether each named member occurs in the text.
std::vector<bool> presentKeys(const MemberPlaces &places, std::size_t keyCount)
{
    std::vector<bool> present(keyCount, false);
    for (const MemberPlaces::Value &value : places.values)
        present[value.key] = true;
    return present;
}

} // namespace

// None when the parse fails, which includes a root that is not an object and binary values, both
// refused by the reader.
std::optional<MemberPlaces> findMembers(QByteArrayView text, std::span<const std::string_view> keys)
{
    MemberPlaces places;
    MemberPlaceReader reader(keys, places);
    if (!saxParseFollowing(text, reader))
        return std::nullopt;
    return places;
}

// Example: {"a":1} (7 bytes), keys a and b, values 22 and true. The range [5,6) of a becomes 2
// bytes, giving 8; b is absent and gets a comma, its 1-byte name, 3 bytes for two quotes and a
// colon, and 4 bytes of value, giving 17, the size of {"a":22,"b":true}.
std::size_t splicedSize(QByteArrayView text, const MemberPlaces &places, std::span<const std::string_view> keys,
                        const MemberTexts &values)
{
    std::size_t size = std::size_t(text.size());
    for (const MemberPlaces::Value &value : places.values) {
        if (values[value.key])
            size = size - (value.end - value.begin) + values[value.key]->size();
    }
    const std::vector<bool> present = presentKeys(places, keys.size());
    // The first added member needs a comma only if the object already had members; every later
    // added member always needs one.
    bool comma = places.hasMembers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (present[i] || !values[i])
            continue;
        // ,"key":value
        size += (comma ? 1 : 0) + keys[i].size() + 3 + values[i]->size();
        comma = true;
    }
    return size;
}

void spliceMembers(QByteArrayView text, const MemberPlaces &places, std::span<const std::string_view> keys,
                   const MemberTexts &values, std::span<char> out)
{
    // Refusing a buffer of any other size keeps every write below inside out.
    if (out.size() != splicedSize(text, places, keys, values))
        throw std::logic_error("The spliced text's buffer has the wrong size");
    char *to = out.data();
    const auto put = [&to](const char *from, std::size_t size) {
        std::memcpy(to, from, size);
        to += size;
    };
    // The offset of the first byte not yet copied; values are in the text's order, so it only
    // grows.
    std::size_t from = 0;
    for (const MemberPlaces::Value &value : places.values) {
        const std::optional<std::string> &replacement = values[value.key];
        if (!replacement)
            continue;
        put(text.data() + from, value.begin - from);
        put(replacement->data(), replacement->size());
        from = value.end;
    }
    // Copies up to but not including the closing brace, so added members land inside the object,
    // after any blanks that stand before the brace.
    put(text.data() + from, places.closingBrace - from);
    const std::vector<bool> present = presentKeys(places, keys.size());
    bool comma = places.hasMembers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (present[i] || !values[i])
            continue;
        if (comma)
            put(",", 1);
        comma = true;
        put("\"", 1);
        put(keys[i].data(), keys[i].size());
        put("\":", 2);
        put(values[i]->data(), values[i]->size());
    }
    // Copies the closing brace and everything after it as it stands.
    put(text.data() + places.closingBrace, std::size_t(text.size()) - places.closingBrace);
}

} // namespace BoundedJson
