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
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The parser behind every read of JSON from outside (files, cloud stores, the bridge, decrypted
// payloads). Its events go to a reader of them (a SAX reader): the tree builder
// (JsonTreeBuilder.h), the member streams (JsonMemberStreams.h) or a reader's own.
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

    // Whether the reader wants the next text value decoded: a reader that passes a text over
    // may say no (with a wantsText() of its own), and is then given an empty text for it.
    bool wantsText()
    {
        if constexpr (requires(Sax & sax) { sax.wantsText(); })
            return m_inner.wantsText();
        else
            return true;
    }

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
// leading UTF-8 byte order mark skipped, strings checked as UTF-8) and gives the same events in
// the same order, up to the same point on a fault, with one difference: the library takes a NUL
// byte outside a text for the end of the input and accepts whatever follows it unread, where this
// parser refuses the text, as RFC 8259 does; it only takes no detour through a character at a time, and copies a text's
// plain runs whole.
template <class Sax> class EventParser : public SaxTypes {
public:
    EventParser(const char *begin, const char *end, Sax &sax)
        : m_begin(begin), m_p(reinterpret_cast<const unsigned char *>(begin)),
          m_end(reinterpret_cast<const unsigned char *>(end)), m_sax(sax)
    {
    }

    // Where the parse stands: just past the text of the last event it gave.
    const unsigned char *const &cursor() const { return m_p; }

    bool run()
    {
        if (!skipByteOrderMark())
            return fault();
        std::vector<bool> open; // true for a list
        for (;;) {
            Step step = value(open);
            if (step == Step::afterValue)
                step = afterValue(open);
            switch (step) {
            case Step::nextValue:
                continue;
            case Step::finished:
                return true;
            case Step::stopped:
                return false;
            case Step::faulted:
            case Step::afterValue: // never what afterValue() ends with
                return fault();
            }
        }
    }

private:
    // Where the parse goes on after one of its steps.
    enum class Step {
        nextValue,  // a value comes next: the first of a container just opened, or after a comma
        afterValue, // a value was read: the end of its containers, or a comma, comes next
        finished,   // the document is read
        stopped,    // the reader of the events stopped the parse (or a fault it was told of did)
        faulted     // the text is not JSON here: the reader is yet to be told
    };

    // A leading UTF-8 byte order mark is skipped; false when one starts but does not complete.
    bool skipByteOrderMark()
    {
        if (m_p < m_end && *m_p == 0xEF) {
            if (m_end - m_p < 3 || m_p[1] != 0xBB || m_p[2] != 0xBF)
                return false;
            m_p += 3;
        }
        return true;
    }

    // A value, with its event; a container's opening only (its contents are the next values).
    Step value(std::vector<bool> &open)
    {
        skipBlanks();
        if (m_p >= m_end)
            return Step::faulted;
        switch (*m_p) {
        case '{':
            ++m_p;
            if (!m_sax.start_object(std::size_t(-1)))
                return Step::stopped;
            skipBlanks();
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                return m_sax.end_object() ? Step::afterValue : Step::stopped;
            }
            if (!member())
                return Step::stopped;
            open.push_back(false);
            return Step::nextValue;
        case '[':
            ++m_p;
            if (!m_sax.start_array(std::size_t(-1)))
                return Step::stopped;
            skipBlanks();
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                return m_sax.end_array() ? Step::afterValue : Step::stopped;
            }
            open.push_back(true);
            return Step::nextValue;
        case '"':
            // A text no one wants is checked as strictly, but not copied.
            if (!(m_sax.wantsText() ? text<true>() : text<false>()))
                return Step::faulted;
            return m_sax.string(m_text) ? Step::afterValue : Step::stopped;
        case 't':
            return word("true", [this] { return m_sax.boolean(true); });
        case 'f':
            return word("false", [this] { return m_sax.boolean(false); });
        case 'n':
            return word("null", [this] { return m_sax.null(); });
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return number() ? Step::afterValue : Step::stopped;
            return Step::faulted;
        }
    }

    // One of the literal words, with its event.
    template <class Event> Step word(std::string_view spelling, const Event &event)
    {
        if (!literal(spelling))
            return Step::faulted;
        return event() ? Step::afterValue : Step::stopped;
    }

    // After a value: the end of its containers, or the next value of one.
    Step afterValue(std::vector<bool> &open)
    {
        for (;;) {
            skipBlanks();
            if (open.empty()) {
                // Nothing may follow the value: not even after a NUL byte, which the library's
                // parser would take for the end of the input.
                return m_p >= m_end ? Step::finished : Step::faulted;
            }
            if (m_p >= m_end)
                return Step::faulted;
            const unsigned char c = *m_p;
            if (c == ',') {
                ++m_p;
                if (open.back())
                    return Step::nextValue;
                skipBlanks();
                return member() ? Step::nextValue : Step::stopped;
            }
            if (c != (open.back() ? ']' : '}'))
                return Step::faulted;
            ++m_p;
            const bool list = open.back();
            open.pop_back();
            if (!(list ? m_sax.end_array() : m_sax.end_object()))
                return Step::stopped;
        }
    }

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
        if (m_p >= m_end || *m_p != '"' || !text<true>())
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

    // Whether any of the eight bytes at p ends a run of plain text: a control character, a byte
    // of 0x80 or above, a quote or a backslash. Eight bytes at once: long texts (notes, keys)
    // are most of what a payload holds.
    static bool endsPlainRun(const unsigned char *p)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        std::uint64_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        // (x - n) & ~x has a byte's high bit set where that byte of x is below n (n <= 0x80);
        // only whether any is set is asked, so a borrow into a higher byte changes nothing.
        const std::uint64_t quotes = bytes ^ (kOnes * '"');
        const std::uint64_t slashes = bytes ^ (kOnes * '\\');
        const std::uint64_t stops =
            bytes | ((bytes - kOnes * 0x20) & ~bytes) | ((quotes - kOnes) & ~quotes) | ((slashes - kOnes) & ~slashes);
        return (stops & kHighs) != 0;
    }

    // A text at its opening quote, decoded into m_text (with `keep`; else only checked, and
    // m_text left empty).
    template <bool keep> bool text()
    {
        ++m_p;
        // A large buffer left by a text no one took goes back, rather than staying to the end.
        if (m_text.capacity() > kKeptTextCapacity)
            string_t().swap(m_text);
        m_text.clear();
        bool sized = !keep;
        for (;;) {
            const unsigned char *run = m_p;
            while (m_end - m_p >= 8 && !endsPlainRun(m_p))
                m_p += 8;
            while (m_p < m_end && *m_p >= 0x20 && *m_p < 0x80 && *m_p != '"' && *m_p != '\\')
                ++m_p;
            if (!sized && m_p < m_end && *m_p != '"') {
                // More than one run: the decoded text is at most as long as its raw form, and
                // one buffer of that size spares the doubling copies of a growing one (a
                // payload of megabytes held its old and new buffer at once).
                m_text.reserve(std::size_t(closingQuote(m_p) - run));
                sized = true;
            }
            if constexpr (keep)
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
            if (!(c == '\\' ? escape<keep>() : multiByteCharacter<keep>(c)))
                return false;
        }
    }

    template <bool keep> void put(char c)
    {
        if constexpr (keep)
            m_text += c;
    }

    // An escape at its backslash, decoded onto m_text (with `keep`).
    template <bool keep> bool escape()
    {
        if (++m_p >= m_end)
            return false;
        const unsigned char escaped = *m_p++;
        switch (escaped) {
        case '"':
        case '\\':
        case '/':
            put<keep>(char(escaped));
            return true;
        case 'b':
            put<keep>('\b');
            return true;
        case 'f':
            put<keep>('\f');
            return true;
        case 'n':
            put<keep>('\n');
            return true;
        case 'r':
            put<keep>('\r');
            return true;
        case 't':
            put<keep>('\t');
            return true;
        case 'u':
            return unicodeEscape<keep>();
        default:
            return false;
        }
    }

    // The code point of a "\u" escape (a surrogate pair's two escapes as one), past its "u".
    template <bool keep> bool unicodeEscape()
    {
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
        if constexpr (keep)
            appendUtf8(m_text, char32_t(point));
        return true;
    }

    // UTF-8 of more than one byte at its lead byte `c`, as RFC 3629 has it, copied onto m_text.
    template <bool keep> bool multiByteCharacter(unsigned char c)
    {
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
        if constexpr (keep)
            m_text.append(reinterpret_cast<const char *>(m_p), count + 1);
        m_p += count + 1;
        return true;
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
                return m_sax.number_integer(magnitude == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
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

// saxParse for a reader that also reads the bytes its events came from: before the parse,
// `sax.follow(begin, cursor)` is given the text's first byte and where the parser stands, which
// after each event is just past the text of that event (a container's opening or closing
// bracket, a key's closing quote, a value's last byte).
template <class Sax> bool saxParseFollowing(QByteArrayView text, Sax &sax)
{
    DepthGuard<Sax> guard(sax);
    detail::EventParser<DepthGuard<Sax>> parser(text.data(), text.data() + text.size(), guard);
    sax.follow(text.data(), parser.cursor());
    return parser.run() && !guard.tooDeep();
}

// Whether the text is one well-formed JSON value within the depth limit; builds nothing.
bool accept(QByteArrayView text);

} // namespace BoundedJson
