#pragma once

#include "core/JsonEventParser.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Streaming reads of an object's members: only the members a reader names are kept, and a
// list or an object's members are handed on one at a time, so that no tree of a wide document
// is held.
namespace BoundedJson {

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

// forEachListRecord (the last occurrence of `listKey`, one element at a time), but an element
// that is an object comes as its whole tree, its own objects and lists built as parse builds
// them: for lists of small records that nest, so that only one record's tree is held at a time.
// An element that is itself a list comes as an empty list, as forEachListRecord gives it.
bool forEachListTree(QByteArrayView text, std::string_view listKey, const std::function<bool(Json &&element)> &visit);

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
