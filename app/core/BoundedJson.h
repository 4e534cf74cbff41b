#pragma once

#include <QByteArrayView>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one way JSON from outside (files, cloud stores, the bridge, decrypted payloads) is read.
// nlohmann's trees copy, compare, print and grow their objects recursively, so a document
// nested some ten thousand deep takes the program down with a stack overflow long after it
// was parsed; the nesting is therefore refused while parsing, before any tree exists. A
// refusal looks like any other malformed text, so every reader keeps its own error for it.
namespace BoundedJson {

using Json = nlohmann::ordered_json;

// Objects and lists nested deeper than this are refused. Every document of this program
// stays within a handful of levels.
inline constexpr std::size_t kMaxDepth = 64;

// The value types that every reader of the parser's events (a SAX reader) names.
struct SaxTypes {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;
};

// Passes a SAX reader's events on and stops the parse at the first container past kMaxDepth.
template <class Sax> class DepthGuard : public SaxTypes {
public:
    explicit DepthGuard(Sax &inner) : m_inner(inner) {}

    bool null() { return m_inner.null(); }
    bool boolean(bool value) { return m_inner.boolean(value); }
    bool number_integer(number_integer_t value) { return m_inner.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_inner.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t &text) { return m_inner.number_float(value, text); }
    bool string(string_t &text) { return m_inner.string(text); }
    bool binary(binary_t &bytes) { return m_inner.binary(bytes); }
    bool key(string_t &name) { return m_inner.key(name); }
    bool start_object(std::size_t size) { return enter() && m_inner.start_object(size); }
    bool start_array(std::size_t size) { return enter() && m_inner.start_array(size); }
    bool end_object()
    {
        --m_depth;
        return m_inner.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_inner.end_array();
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &error)
    {
        return m_inner.parse_error(position, token, error);
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter()
    {
        if (++m_depth > kMaxDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }

    Sax &m_inner;
    std::size_t m_depth = 0;
    bool m_tooDeep = false;
};

// Appends the UTF-8 form of one code point (at most U+10FFFF) to out.
inline void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

namespace detail {

// The parser behind saxParse. It accepts what the library's parser accepts (RFC 8259 JSON, a
// leading UTF-8 byte order mark skipped, strings checked as UTF-8, a NUL byte outside a text
// taken as the end of the input) and gives the same events in the same order, up to the same
// point on a fault; it only takes no detour through a character at a time, and copies a text's
// plain runs whole.
template <class Sax> class EventParser : public SaxTypes {
public:
    EventParser(const char *begin, const char *end, Sax &sax)
        : m_begin(begin), m_p(reinterpret_cast<const unsigned char *>(begin)),
          m_end(reinterpret_cast<const unsigned char *>(end)), m_sax(sax)
    {
    }

    bool run()
    {
        if (m_p < m_end && *m_p == 0xEF) {
            if (m_end - m_p < 3 || m_p[1] != 0xBB || m_p[2] != 0xBF)
                return fault();
            m_p += 3;
        }
        std::vector<bool> open; // true for a list
        for (;;) {
            // A value.
            skipBlanks();
            if (m_p >= m_end)
                return fault();
            switch (*m_p) {
            case '{':
                ++m_p;
                if (!m_sax.start_object(std::size_t(-1)))
                    return false;
                skipBlanks();
                if (m_p < m_end && *m_p == '}') {
                    ++m_p;
                    if (!m_sax.end_object())
                        return false;
                    break;
                }
                if (!member())
                    return false;
                open.push_back(false);
                continue;
            case '[':
                ++m_p;
                if (!m_sax.start_array(std::size_t(-1)))
                    return false;
                skipBlanks();
                if (m_p < m_end && *m_p == ']') {
                    ++m_p;
                    if (!m_sax.end_array())
                        return false;
                    break;
                }
                open.push_back(true);
                continue;
            case '"':
                if (!text())
                    return fault();
                if (!m_sax.string(m_text))
                    return false;
                break;
            case 't':
                if (!literal("true"))
                    return fault();
                if (!m_sax.boolean(true))
                    return false;
                break;
            case 'f':
                if (!literal("false"))
                    return fault();
                if (!m_sax.boolean(false))
                    return false;
                break;
            case 'n':
                if (!literal("null"))
                    return fault();
                if (!m_sax.null())
                    return false;
                break;
            default:
                if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                    if (!number())
                        return false;
                    break;
                }
                return fault();
            }
            // After a value: the end of its containers, or the next value of one.
            for (;;) {
                skipBlanks();
                if (open.empty()) {
                    // The library's parser takes a NUL byte for the end of the input.
                    return m_p >= m_end || *m_p == 0 || fault();
                }
                if (m_p >= m_end)
                    return fault();
                const unsigned char c = *m_p;
                if (open.back()) {
                    if (c == ',') {
                        ++m_p;
                        break;
                    }
                    if (c != ']')
                        return fault();
                    ++m_p;
                    open.pop_back();
                    if (!m_sax.end_array())
                        return false;
                } else {
                    if (c == ',') {
                        ++m_p;
                        skipBlanks();
                        if (!member())
                            return false;
                        break;
                    }
                    if (c != '}')
                        return fault();
                    ++m_p;
                    open.pop_back();
                    if (!m_sax.end_object())
                        return false;
                }
            }
        }
    }

private:
    bool fault()
    {
        const std::size_t at = std::size_t(reinterpret_cast<const char *>(m_p) - m_begin);
        return m_sax.parse_error(at, std::string(),
                                 nlohmann::detail::parse_error::create(101, at, "syntax error", nullptr));
    }

    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // A member's key and its colon, at the key's opening quote.
    bool member()
    {
        if (m_p >= m_end || *m_p != '"' || !text())
            return fault();
        if (!m_sax.key(m_text))
            return false;
        skipBlanks();
        if (m_p >= m_end || *m_p != ':')
            return fault();
        ++m_p;
        return true;
    }

    bool literal(std::string_view word)
    {
        for (const char c : word) {
            if (m_p >= m_end || *m_p != static_cast<unsigned char>(c))
                return false;
            ++m_p;
        }
        return true;
    }

    static int hexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not.
    long hex4()
    {
        if (m_end - m_p < 4)
            return -1;
        long value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_p[i]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        m_p += 4;
        return value;
    }

    // Whether the `count` bytes after a lead byte are continuation bytes, the first within
    // [low, high].
    bool continues(std::size_t count, unsigned char low, unsigned char high) const
    {
        if (std::size_t(m_end - m_p) <= count || m_p[1] < low || m_p[1] > high)
            return false;
        for (std::size_t i = 2; i <= count; ++i) {
            if (m_p[i] < 0x80 || m_p[i] > 0xBF)
                return false;
        }
        return true;
    }

    // Where the text that starts at `from` (past its opening quote) ends: its closing quote, the
    // first one that no backslash escapes; the end of the input when there is none.
    const unsigned char *closingQuote(const unsigned char *from) const
    {
        for (;;) {
            const auto *quote = static_cast<const unsigned char *>(std::memchr(from, '"', std::size_t(m_end - from)));
            if (!quote)
                return m_end;
            const unsigned char *slash = quote;
            while (slash > from && slash[-1] == '\\')
                --slash;
            if ((quote - slash) % 2 == 0)
                return quote;
            from = quote + 1;
        }
    }

    // A text at its opening quote, decoded into m_text.
    bool text()
    {
        ++m_p;
        // A large buffer left by a text no one took goes back, rather than staying to the end.
        if (m_text.capacity() > kKeptTextCapacity)
            string_t().swap(m_text);
        m_text.clear();
        bool sized = false;
        for (;;) {
            const unsigned char *run = m_p;
            while (m_p < m_end && *m_p >= 0x20 && *m_p < 0x80 && *m_p != '"' && *m_p != '\\')
                ++m_p;
            if (!sized && m_p < m_end && *m_p != '"') {
                // More than one run: the decoded text is at most as long as its raw form, and
                // one buffer of that size spares the doubling copies of a growing one (a
                // payload of megabytes held its old and new buffer at once).
                m_text.reserve(std::size_t(closingQuote(m_p) - run));
                sized = true;
            }
            m_text.append(reinterpret_cast<const char *>(run), std::size_t(m_p - run));
            if (m_p >= m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++m_p >= m_end)
                    return false;
                const unsigned char escaped = *m_p++;
                switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    m_text += char(escaped);
                    break;
                case 'b':
                    m_text += '\b';
                    break;
                case 'f':
                    m_text += '\f';
                    break;
                case 'n':
                    m_text += '\n';
                    break;
                case 'r':
                    m_text += '\r';
                    break;
                case 't':
                    m_text += '\t';
                    break;
                case 'u': {
                    long point = hex4();
                    if (point < 0 || (point >= 0xDC00 && point <= 0xDFFF))
                        return false;
                    if (point >= 0xD800 && point <= 0xDBFF) {
                        if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                            return false;
                        m_p += 2;
                        const long low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            return false;
                        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(m_text, char32_t(point));
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            // UTF-8 of more than one byte, as RFC 3629 has it.
            std::size_t count = 0;
            bool valid = false;
            if (c >= 0xC2 && c <= 0xDF) {
                count = 1;
                valid = continues(1, 0x80, 0xBF);
            } else if (c == 0xE0) {
                count = 2;
                valid = continues(2, 0xA0, 0xBF);
            } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
                count = 2;
                valid = continues(2, 0x80, 0xBF);
            } else if (c == 0xED) {
                count = 2;
                valid = continues(2, 0x80, 0x9F);
            } else if (c == 0xF0) {
                count = 3;
                valid = continues(3, 0x90, 0xBF);
            } else if (c >= 0xF1 && c <= 0xF3) {
                count = 3;
                valid = continues(3, 0x80, 0xBF);
            } else if (c == 0xF4) {
                count = 3;
                valid = continues(3, 0x80, 0x8F);
            }
            if (!valid)
                return false;
            m_text.append(reinterpret_cast<const char *>(m_p), count + 1);
            m_p += count + 1;
        }
    }

    // A number at its first character, with its event.
    bool number()
    {
        const unsigned char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        const auto digits = [this] {
            const unsigned char *from = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p != from;
        };
        if (m_p >= m_end || *m_p < '0' || *m_p > '9')
            return fault();
        if (*m_p == '0')
            ++m_p;
        else
            digits();
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            integral = false;
            if (!digits())
                return fault();
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            integral = false;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return fault();
        }
        m_text.assign(reinterpret_cast<const char *>(start), std::size_t(m_p - start));
        if (integral) {
            // Exactly what strtoull and strtoll give, without their range errors.
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const unsigned char *d = negative ? start + 1 : start; d < m_p; ++d) {
                const unsigned digit = *d - '0';
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative)
                return m_sax.number_unsigned(number_unsigned_t(magnitude));
            if (fits && magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1)
                return m_sax.number_integer(
                    magnitude == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                        ? std::numeric_limits<std::int64_t>::min()
                        : -std::int64_t(magnitude));
        }
        // A fraction, an exponent or an integer out of range: a double, and one past its range is
        // refused, as the library's parser refuses it.
        static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
        const double value = strtod_l(m_text.c_str(), nullptr, cLocale);
        if (!std::isfinite(value))
            return fault();
        return m_sax.number_float(value, m_text);
    }

    static constexpr std::size_t kKeptTextCapacity = 1 << 20;

    const char *m_begin;
    const unsigned char *m_p;
    const unsigned char *m_end;
    Sax &m_sax;
    string_t m_text;
};

} // namespace detail

// Runs the parser over the whole text with its events going to `sax`. False when the text is
// not one well-formed JSON value, when it nests too deep, or when `sax` stopped the parse.
template <class Sax> bool saxParse(QByteArrayView text, Sax &sax)
{
    DepthGuard<Sax> guard(sax);
    detail::EventParser<DepthGuard<Sax>> parser(text.data(), text.data() + text.size(), guard);
    return parser.run() && !guard.tooDeep();
}

// Whether the text is one well-formed JSON value within the depth limit; builds nothing.
bool accept(QByteArrayView text);

// Whether the text is one well-formed JSON object within the depth limit; builds nothing.
bool acceptObject(QByteArrayView text);

// The text as a tree; none when it is not well-formed JSON or nests too deep. Parse errors
// are dropped unread: their messages quote the input, which may be a secret.
std::optional<Json> parse(QByteArrayView text);

// What becomes of a wanted member whose value is an object or a list.
enum class Containers {
    Keep,  // built as a tree
    Empty, // only its kind is kept (an empty object or list): for readers that want texts and numbers
    Record // an object keeps only the members named as the record's keys, their own objects and
           // lists by kind only; a list by kind only: for readers of one flat record
};

// The members a record reader keeps of an object. Their texts, numbers, booleans and nulls are
// kept, their objects and lists by kind only (an empty one), so that a record costs about what
// its own texts do, whatever else it holds.
using RecordKeys = std::span<const std::string_view>;

// A streaming read of an object's top-level members: only the members named in `keys` are
// kept (the last of duplicates wins), every other value is passed over without building
// anything. None when the text is not well-formed JSON of an object or nests too deep. The
// cost stays near the input's size whatever the shape of the parts that are passed over.
std::optional<Json> parseObjectMembers(QByteArrayView text, std::initializer_list<std::string_view> keys,
                                       Containers containers = Containers::Keep, RecordKeys recordKeys = {});

// A streaming read of the list under the top-level member `listKey` of an object (its last
// occurrence, as parseObjectMembers keeps it): every element is handed to `visit` as soon as it
// has been read, before the next is read, so a list of any length costs one element at a time.
// An element that is an object comes as a record of `recordKeys`; a list as an empty list; a
// text, number, boolean or null as itself. False when the text is not well-formed JSON of an
// object or nests too deep (elements before the fault may have been visited), or when `visit`
// returned false to stop. A missing member or one that is not a list visits nothing.
bool forEachListRecord(QByteArrayView text, std::string_view listKey, RecordKeys recordKeys,
                       const std::function<bool(Json &&element)> &visit);

// A streaming read of every top-level member of an object, in the text's order: each key and
// its value go to `visit` as soon as the value has been read, before the next member is read,
// so that no tree of the whole object is ever held. Texts, numbers, booleans and nulls come as
// themselves; an object or a list as its tree (built as parse builds it). Duplicate keys are
// all visited, in order. False when the text is not well-formed JSON of an object or nests too
// deep (members before the fault may have been visited), or when `visit` returned false.
bool forEachMember(QByteArrayView text, const std::function<bool(std::string &&key, Json &&value)> &visit);

// For a reader that reads some members of a document before its list: the same pass also
// counts how often the top-level member `countedKey` occurs, and the list's read then takes that
// count instead of counting again (the text is read twice in all, not three times).
std::optional<Json> parseObjectMembers(QByteArrayView text, std::initializer_list<std::string_view> keys,
                                       Containers containers, std::string_view countedKey, std::size_t &occurrences);
// forEachListRecord over the last of `occurrences` occurrences of `listKey`, as counted by the
// parseObjectMembers above over the same text.
bool forEachListRecord(QByteArrayView text, std::string_view listKey, std::size_t occurrences, RecordKeys recordKeys,
                       const std::function<bool(Json &&element)> &visit);

// One element of a list as forEachListElement hands it over: an object as the values of its
// members named in the record keys, each at its key's place (the last of duplicates wins; their
// objects and lists by kind only), any other element as forEachListRecord gives it. The reader
// fills the same element again for the next one, so that a list of many small objects costs no
// tree per element; a visitor may move values out of it.
struct ListElement {
    bool isObject = false;
    Json value;                // the element when it is not an object
    std::vector<Json> members; // when it is: one per record key, discarded where the object has none

    // The member under the record key at `keyIndex`; nullptr when the object has none.
    Json *member(std::size_t keyIndex)
    {
        Json &value = members[keyIndex];
        return value.is_discarded() ? nullptr : &value;
    }
};

// forEachListRecord over the same occurrence, the elements as ListElement: what an element holds
// is what forEachListRecord's record of it holds, without a tree for each.
bool forEachListElement(QByteArrayView text, std::string_view listKey, std::size_t occurrences, RecordKeys recordKeys,
                        const std::function<bool(ListElement &element)> &visit);

} // namespace BoundedJson
