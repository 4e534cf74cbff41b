#pragma once

#include <QByteArrayView>
#include <cstddef>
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

// Runs the parser over the whole text with its events going to `sax`. False when the text is
// not one well-formed JSON value, when it nests too deep, or when `sax` stopped the parse.
template <class Sax> bool saxParse(QByteArrayView text, Sax &sax)
{
    DepthGuard<Sax> guard(sax);
    return Json::sax_parse(text.data(), text.data() + text.size(), &guard) && !guard.tooDeep();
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
