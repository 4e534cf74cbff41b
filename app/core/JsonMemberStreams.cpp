/*
 * Runs SAX readers over an object's text, each keeping only part of it so that no full tree of the
 * document is held. MemberReader collects named top-level members, keeping containers by kind, as
 * flat records of record keys, or as whole trees through a TreeBuilder. MemberStreamer hands each
 * top-level member to a visitor, building only that member's container. ListReader walks the
 * elements of one occurrence of a named top-level list, delivering each element through one of
 * three sinks: TreeElements, WholeTreeElements or SlotElements. The list functions without an
 * occurrence count make two passes, counting first and then reading the last occurrence. In every
 * reader, depth 0 is before the root and depth 1 is inside the root object.
 */
#include "core/JsonMemberStreams.h"

#include "core/JsonTreeBuilder.h"

#include <algorithm>
#include <utility>

namespace BoundedJson {

namespace {

// A linear search; an empty list of names matches nothing, so the record keeps no member.
bool isRecordKey(std::span<const std::string_view> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Builds one flat record from the events inside an object, after its opening brace: the named
// members' scalars are kept, their containers by kind, and everything deeper is passed over.
class RecordBuilder {
public:
    explicit RecordBuilder(RecordKeys keys) : m_keys(keys) {}

    // Must be called when a record's opening brace is read. It clears the previous record and the
    // depth, so one builder serves every element in turn.
    void begin()
    {
        m_record = Json::object();
        m_depth = 0;
        m_wanted = false;
    }
    // Whether the next value is one the record keeps (so that a text is worth moving).
    bool wantsValue() const { return m_depth == 0 && m_wanted; }
    // Only keys at the record's own level count; any other name clears m_wanted, so the value that
    // follows is dropped.
    void key(const std::string &name)
    {
        if (m_depth != 0)
            return;
        m_wanted = isRecordKey(m_keys, name);
        if (m_wanted)
            m_key = name;
    }
    void value(Json value)
    {
        if (wantsValue())
            m_record[m_key] = std::move(value);
    }
    // A named member whose value is a container is kept as an empty object or list. The rise in
    // depth makes wantsValue false for everything inside it.
    void open(bool object)
    {
        if (wantsValue())
            m_record[m_key] = object ? Json::object() : Json::array();
        ++m_depth;
    }
    // True when this closes the record itself.
    bool close()
    {
        if (m_depth == 0)
            return true;
        --m_depth;
        return false;
    }
    // Leaves m_record moved-from; begin resets it before the next record.
    Json take() { return std::move(m_record); }

private:
    RecordKeys m_keys;
    Json m_record;
    std::size_t m_depth = 0;
    bool m_wanted = false;
    std::string m_key;
};

// Keeps the wanted top-level members of an object. A wanted object or list is built by a
// tree builder of its own (or only noted by kind); everything else is passed over.
class MemberReader : public SaxTypes {
public:
    // When countedKey is not empty, every top-level occurrence of that name is counted, duplicates
    // included, whether or not it is among keys.
    MemberReader(std::initializer_list<std::string_view> keys, Containers containers, RecordKeys recordKeys,
                 std::string_view countedKey = {})
        : m_keys(keys), m_containers(containers), m_record(recordKeys), m_countedKey(countedKey)
    {
    }

    // While m_builder is set, every event belongs to a wanted container being built whole, and
    // goes straight to that builder.
    bool null() { return m_builder ? m_builder->null() : scalar(Json()); }
    bool boolean(bool value) { return m_builder ? m_builder->boolean(value) : scalar(Json(value)); }
    bool number_integer(number_integer_t value)
    {
        return m_builder ? m_builder->number_integer(value) : scalar(Json(value));
    }
    bool number_unsigned(number_unsigned_t value)
    {
        return m_builder ? m_builder->number_unsigned(value) : scalar(Json(value));
    }
    bool number_float(number_float_t value, const string_t &text)
    {
        return m_builder ? m_builder->number_float(value, text) : scalar(Json(value));
    }
    bool string(string_t &text)
    {
        if (m_builder)
            return m_builder->string(text);
        // Only a wanted member's text is kept; the others are not even copied.
        const bool kept = m_inRecord ? m_record.wantsValue() : wantedHere();
        return kept ? scalar(Json(std::move(text))) : scalar(Json());
    }
    bool binary(binary_t &bytes) { return m_builder ? m_builder->binary(bytes) : scalar(Json()); }
    // Only a wanted member's text is decoded: string() keeps no other.
    bool wantsText() const { return m_builder || (m_inRecord ? m_record.wantsValue() : wantedHere()); }

    // A duplicated wanted name sets m_key again, so its later value overwrites the earlier one in
    // m_result and the last wins.
    bool key(string_t &name)
    {
        if (m_builder)
            return m_builder->key(name);
        if (m_inRecord) {
            m_record.key(name);
            return true;
        }
        if (m_depth == 1) {
            m_wanted = std::find(m_keys.begin(), m_keys.end(), std::string_view(name)) != m_keys.end();
            if (m_wanted)
                m_key = name;
            if (!m_countedKey.empty() && name == m_countedKey)
                ++m_counted;
        }
        return true;
    }

    bool start_object(std::size_t size) { return open(true, size); }
    bool start_array(std::size_t size) { return open(false, size); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    Json takeResult() { return std::move(m_result); }
    std::size_t counted() const { return m_counted; }

private:
    bool wantedHere() const { return m_depth == 1 && m_wanted; }

    // Inside a record, the record decides whether the value is kept; otherwise only a wanted
    // member's value directly inside the root is stored.
    bool scalar(Json value)
    {
        // A document that is not an object is refused at once.
        if (m_depth == 0)
            return false;
        if (m_inRecord)
            m_record.value(std::move(value));
        else if (wantedHere())
            m_result[m_key] = std::move(value);
        return true;
    }

    // The builder and record branches come first because their events arrive at depths where the
    // root-level checks below do not apply.
    bool open(bool object, std::size_t size)
    {
        if (m_builder) {
            ++m_depth;
            return object ? m_builder->start_object(size) : m_builder->start_array(size);
        }
        if (m_inRecord) {
            ++m_depth;
            m_record.open(object);
            return true;
        }
        if (m_depth == 0) {
            if (!object)
                return false;
            m_depth = 1;
            return true;
        }
        // Read before the depth rises, since wantedHere only holds at depth 1.
        const bool wanted = wantedHere();
        ++m_depth;
        if (!wanted)
            return true;
        // Empty keeps every container by kind; Record does so only for lists. Any other value
        // builds the container whole.
        if (m_containers == Containers::Empty || (m_containers == Containers::Record && !object)) {
            m_result[m_key] = object ? Json::object() : Json::array();
            return true;
        }
        if (m_containers == Containers::Record) {
            m_record.begin();
            m_inRecord = true;
            return true;
        }
        m_value = Json();
        m_builder.emplace(m_value);
        // The depth just reached is the builder's own container, so close can tell when that
        // container ends.
        m_builderDepth = m_depth;
        return object ? m_builder->start_object(size) : m_builder->start_array(size);
    }

    // Example: in {"w":{"x":[]}} with w wanted, the builder starts at depth 2; the list's close
    // comes at depth 3 and only reaches the builder, and the object's close at depth 2 finishes it
    // and stores the tree under w. The builder's error state is checked only at that last close.
    bool close(bool object)
    {
        bool ok = true;
        if (m_inRecord && m_record.close()) {
            m_inRecord = false;
            m_result[m_key] = m_record.take();
        }
        if (m_builder) {
            ok = object ? m_builder->end_object() : m_builder->end_array();
            if (m_depth == m_builderDepth) {
                ok = ok && !m_builder->is_errored();
                m_builder.reset();
                m_result[m_key] = std::move(m_value);
            }
        }
        --m_depth;
        return ok;
    }

    std::initializer_list<std::string_view> m_keys;
    Containers m_containers;
    std::size_t m_depth = 0;
    bool m_wanted = false;
    std::string m_key;
    Json m_result = Json::object();
    Json m_value;
    std::optional<TreeBuilder> m_builder;
    std::size_t m_builderDepth = 0;
    RecordBuilder m_record;
    bool m_inRecord = false;
    std::string_view m_countedKey;
    std::size_t m_counted = 0;
};

// Where ListReader's elements go: each as a record tree of its own.
class TreeElements {
public:
    // The visitor is held by reference, so the function passed in must outlive this sink.
    TreeElements(RecordKeys keys, const std::function<bool(Json &&)> &visit) : m_record(keys), m_visit(visit) {}

    RecordBuilder &record() { return m_record; }
    bool visitRecord() { return m_visit(m_record.take()); }
    bool visitValue(Json value) { return m_visit(std::move(value)); }

private:
    RecordBuilder m_record;
    const std::function<bool(Json &&)> &m_visit;
};

// Builds an object element as its whole tree, with a tree builder that lives for that element.
class WholeRecordBuilder {
public:
    explicit WholeRecordBuilder(RecordKeys) {}

    // The element's opening brace has already been read by ListReader, so the builder is opened
    // here by hand. std::size_t(-1) is the SAX value for an unknown size.
    void begin()
    {
        m_tree = Json();
        m_builder.emplace(m_tree);
        m_builder->start_object(std::size_t(-1));
        m_depth = 0;
    }
    // Every text in the element is kept, so every text is decoded.
    bool wantsValue() const { return true; }
    void key(const std::string &name)
    {
        // The builder's key takes a modifiable string, but the record's key arrives as const, so a
        // copy is passed.
        std::string copy = name;
        m_builder->key(copy);
    }
    // Turns the Json that ListReader made from a scalar back into a builder event. A float is
    // given no source text, and any other type, including a null, becomes null.
    void value(Json value)
    {
        switch (value.type()) {
        case Json::value_t::boolean:
            m_builder->boolean(value.get<bool>());
            break;
        case Json::value_t::number_integer:
            m_builder->number_integer(value.get<Json::number_integer_t>());
            break;
        case Json::value_t::number_unsigned:
            m_builder->number_unsigned(value.get<Json::number_unsigned_t>());
            break;
        case Json::value_t::number_float:
            m_builder->number_float(value.get<Json::number_float_t>(), {});
            break;
        case Json::value_t::string:
            m_builder->string(value.get_ref<std::string &>());
            break;
        default:
            m_builder->null();
            break;
        }
    }
    void open(bool object)
    {
        if (object)
            m_builder->start_object(std::size_t(-1));
        else
            m_builder->start_array(std::size_t(-1));
        ++m_depth;
    }
    // True when this closes the record itself.
    bool close()
    {
        m_builder->end_object(); // the builder closes a list alike
        if (m_depth == 0)
            return true;
        --m_depth;
        return false;
    }
    // The builder is reset before the tree is moved out, since it works on m_tree.
    Json take()
    {
        m_builder.reset();
        return std::move(m_tree);
    }

private:
    Json m_tree;
    std::optional<TreeBuilder> m_builder;
    std::size_t m_depth = 0;
};

// Where ListReader's elements go: each object as its whole tree.
class WholeTreeElements {
public:
    WholeTreeElements(RecordKeys keys, const std::function<bool(Json &&)> &visit) : m_record(keys), m_visit(visit) {}

    WholeRecordBuilder &record() { return m_record; }
    bool visitRecord() { return m_visit(m_record.take()); }
    bool visitValue(Json value) { return m_visit(std::move(value)); }

private:
    WholeRecordBuilder m_record;
    const std::function<bool(Json &&)> &m_visit;
};

// Builds an object element into the places of its record keys, the same element each time.
class SlotRecordBuilder {
public:
    // Each record key gets one slot; a discarded slot marks a key the current element lacks.
    SlotRecordBuilder(RecordKeys keys, ListElement &element) : m_keys(keys), m_element(element)
    {
        m_element.members.assign(keys.size(), Json(Json::value_t::discarded));
    }

    // Only slots that were filled are reset, and all slots are discarded again before each
    // element.
    void begin()
    {
        for (Json &member : m_element.members) {
            if (!member.is_discarded())
                member = Json(Json::value_t::discarded);
        }
        m_depth = 0;
        m_wanted = kNone;
    }
    bool wantsValue() const { return m_depth == 0 && m_wanted != kNone; }
    // m_wanted becomes the slot index of the name, or kNone. If the element repeats a name, its
    // last value fills the slot.
    void key(const std::string &name)
    {
        if (m_depth != 0)
            return;
        m_wanted = kNone;
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == name) {
                m_wanted = i;
                break;
            }
        }
    }
    void value(Json value)
    {
        if (wantsValue())
            m_element.members[m_wanted] = std::move(value);
    }
    void open(bool object)
    {
        if (wantsValue())
            m_element.members[m_wanted] = object ? Json::object() : Json::array();
        ++m_depth;
    }
    // True when this closes the record itself.
    bool close()
    {
        if (m_depth == 0)
            return true;
        --m_depth;
        return false;
    }

private:
    static constexpr std::size_t kNone = std::size_t(-1);
    RecordKeys m_keys;
    ListElement &m_element;
    std::size_t m_depth = 0;
    std::size_t m_wanted = kNone;
};

// Where ListReader's elements go: into one ListElement, filled again for each.
class SlotElements {
public:
    // m_element is declared before m_record, so it is already built when SlotRecordBuilder's
    // constructor fills its slots.
    SlotElements(RecordKeys keys, const std::function<bool(ListElement &)> &visit)
        : m_record(keys, m_element), m_visit(visit)
    {
    }

    SlotRecordBuilder &record() { return m_record; }
    // The same ListElement is handed over for every element, so what the visitor reads from it is
    // overwritten by the next element.
    bool visitRecord()
    {
        m_element.isObject = true;
        return m_visit(m_element);
    }
    bool visitValue(Json value)
    {
        m_element.isObject = false;
        m_element.value = std::move(value);
        return m_visit(m_element);
    }

private:
    ListElement m_element;
    SlotRecordBuilder m_record;
    const std::function<bool(ListElement &)> &m_visit;
};

// Hands the elements of one occurrence of a top-level list member to its elements' sink, one at a
// time, and counts the occurrences of that member.
template <class Elements> class ListReader : public SaxTypes {
public:
    // `occurrence` counts from 1; 0 visits nothing and only counts.
    template <class Visit>
    ListReader(std::string_view listKey, std::size_t occurrence, RecordKeys recordKeys, const Visit &visit)
        : m_listKey(listKey), m_occurrence(occurrence), m_elements(recordKeys, visit)
    {
    }

    bool null() { return scalar(Json()); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return scalar(Json(value)); }
    bool string(string_t &text)
    {
        const bool kept = m_inRecord ? m_elements.record().wantsValue() : atElement();
        return kept ? scalar(Json(std::move(text))) : scalar(Json());
    }
    bool binary(binary_t &) { return scalar(Json()); }
    // Only a kept text is decoded: string() keeps no other.
    bool wantsText() { return m_inRecord ? m_elements.record().wantsValue() : atElement(); }

    // Every top-level key clears m_atList, so only the value right after the matching key can be
    // the list.
    bool key(string_t &name)
    {
        if (m_inRecord) {
            m_elements.record().key(name);
        } else if (m_depth == 1) {
            m_atList = false;
            if (name == m_listKey)
                m_atList = ++m_seen == m_occurrence;
        }
        return true;
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    std::size_t seen() const { return m_seen; }
    bool stopped() const { return m_stopped; }

private:
    // Elements sit at depth 2: the root is 1, and the list itself opens at 1 and brings its
    // contents to 2.
    bool atElement() const { return m_inList && m_depth == 2; }

    // Notes whether a false result came from the visitor, since the parse fails in the same way
    // for a visitor's stop and for malformed text.
    bool visited(bool goOn)
    {
        if (!goOn)
            m_stopped = true;
        return goOn;
    }

    bool scalar(Json value)
    {
        if (m_depth == 0)
            return false;
        if (m_inRecord)
            m_elements.record().value(std::move(value));
        else if (atElement())
            return visited(m_elements.visitValue(std::move(value)));
        return true;
    }

    // A list element that is itself a list is handed over as an empty list; its contents are then
    // passed over, since they are deeper than depth 2 and outside any record.
    bool open(bool object)
    {
        if (m_depth == 0) {
            if (!object)
                return false;
            m_depth = 1;
            return true;
        }
        if (m_inRecord) {
            m_elements.record().open(object);
        } else if (m_depth == 1 && m_atList && !object) {
            m_inList = true;
        } else if (atElement()) {
            if (object) {
                m_elements.record().begin();
                m_inRecord = true;
            } else if (!visited(m_elements.visitValue(Json::array()))) {
                return false;
            }
        }
        ++m_depth;
        return true;
    }

    // The depth falls first, so the record's own brace is seen by record().close(), and the list's
    // close brings the depth back to 1.
    bool close()
    {
        --m_depth;
        if (m_inRecord && m_elements.record().close()) {
            m_inRecord = false;
            return visited(m_elements.visitRecord());
        }
        if (m_inList && m_depth == 1)
            m_inList = false;
        return true;
    }

    std::string_view m_listKey;
    std::size_t m_occurrence;
    Elements m_elements;
    std::size_t m_depth = 0;
    std::size_t m_seen = 0;
    bool m_atList = false;
    bool m_inList = false;
    bool m_inRecord = false;
    bool m_stopped = false;
};

// Hands an object's top-level members to a visitor one at a time; a member's object or list is
// built by a tree builder of its own, which lives only while that value is read.
class MemberStreamer : public SaxTypes {
public:
    // The visitor is held by reference and must outlive the streamer; returning false from it
    // stops the parse.
    explicit MemberStreamer(const std::function<bool(std::string &&, Json &&)> &visit) : m_visit(visit) {}

    bool null() { return m_builder ? m_builder->null() : scalar(Json()); }
    bool boolean(bool value) { return m_builder ? m_builder->boolean(value) : scalar(Json(value)); }
    bool number_integer(number_integer_t value)
    {
        return m_builder ? m_builder->number_integer(value) : scalar(Json(value));
    }
    bool number_unsigned(number_unsigned_t value)
    {
        return m_builder ? m_builder->number_unsigned(value) : scalar(Json(value));
    }
    bool number_float(number_float_t value, const string_t &text)
    {
        return m_builder ? m_builder->number_float(value, text) : scalar(Json(value));
    }
    bool string(string_t &text) { return m_builder ? m_builder->string(text) : scalar(Json(std::move(text))); }
    bool binary(binary_t &bytes) { return m_builder ? m_builder->binary(bytes) : false; }

    bool key(string_t &name)
    {
        if (m_builder)
            return m_builder->key(name);
        // Moved out by the visit of its value, and set again by the next top-level key.
        m_key = std::move(name);
        return true;
    }

    bool start_object(std::size_t size) { return open(true, size); }
    bool start_array(std::size_t size) { return open(false, size); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    bool scalar(Json value)
    {
        // A document that is not an object is refused at once.
        if (m_depth == 0)
            return false;
        return m_visit(std::move(m_key), std::move(value));
    }

    // At depth 1, returning the kind refuses a root that is a list. The builder is created only
    // for a top-level member's container, and containers inside it reuse the same builder.
    bool open(bool object, std::size_t size)
    {
        ++m_depth;
        if (m_depth == 1)
            return object;
        if (!m_builder) {
            m_value = Json();
            m_builder.emplace(m_value);
        }
        return object ? m_builder->start_object(size) : m_builder->start_array(size);
    }

    // A close that brings the depth back to 1 ends a member's container; the builder is then
    // dropped and the finished tree is visited under its key. The root's own close finds no
    // builder.
    bool close(bool object)
    {
        --m_depth;
        if (!m_builder)
            return true;
        if (!(object ? m_builder->end_object() : m_builder->end_array()) || m_builder->is_errored())
            return false;
        if (m_depth > 1)
            return true;
        m_builder.reset();
        return m_visit(std::move(m_key), std::move(m_value));
    }

    const std::function<bool(std::string &&, Json &&)> &m_visit;
    std::size_t m_depth = 0;
    std::string m_key;
    Json m_value;
    std::optional<TreeBuilder> m_builder;
};

} // namespace

// None when the text is malformed, the root is not an object, or a whole-tree builder reports an
// error.
std::optional<Json> parseObjectMembers(QByteArrayView text, std::initializer_list<std::string_view> keys,
                                       Containers containers, RecordKeys recordKeys)
{
    MemberReader reader(keys, containers, recordKeys);
    if (!saxParse(text, reader))
        return std::nullopt;
    return reader.takeResult();
}

// False both when the parse fails and when the visitor stops it.
bool forEachMember(QByteArrayView text, const std::function<bool(std::string &&key, Json &&value)> &visit)
{
    MemberStreamer streamer(visit);
    return saxParse(text, streamer);
}

// No record keys are given here, so with Containers::Record a wanted object comes out as an empty
// object.
std::optional<Json> parseObjectMembers(QByteArrayView text, std::initializer_list<std::string_view> keys,
                                       Containers containers, std::string_view countedKey, std::size_t &occurrences)
{
    MemberReader reader(keys, containers, {}, countedKey);
    if (!saxParse(text, reader))
        return std::nullopt;
    occurrences = reader.counted();
    return reader.takeResult();
}

bool forEachListRecord(QByteArrayView text, std::string_view listKey, RecordKeys recordKeys,
                       const std::function<bool(Json &&element)> &visit)
{
    // A first pass finds which occurrence is the last, so that duplicates read as the tree
    // would have them (the last wins) without any list being held.
    ListReader<TreeElements> counter(listKey, 0, recordKeys, visit);
    // This pass only counts, since its occurrence of 0 matches no key and the visitor is never
    // called.
    if (!saxParse(text, counter))
        return false;
    return forEachListRecord(text, listKey, counter.seen(), recordKeys, visit);
}

// The count must come from the same text. A count of 0 returns true without reading the text.
bool forEachListRecord(QByteArrayView text, std::string_view listKey, std::size_t occurrences, RecordKeys recordKeys,
                       const std::function<bool(Json &&element)> &visit)
{
    if (occurrences == 0)
        return true;
    ListReader<TreeElements> reader(listKey, occurrences, recordKeys, visit);
    return saxParse(text, reader);
}

// No record keys are passed, since WholeRecordBuilder keeps every member of an element.
bool forEachListTree(QByteArrayView text, std::string_view listKey, const std::function<bool(Json &&element)> &visit)
{
    // As forEachListRecord: a first pass finds which occurrence is the last.
    ListReader<WholeTreeElements> counter(listKey, 0, {}, visit);
    if (!saxParse(text, counter))
        return false;
    // A text without the list key visits nothing and succeeds.
    if (counter.seen() == 0)
        return true;
    ListReader<WholeTreeElements> reader(listKey, counter.seen(), {}, visit);
    return saxParse(text, reader);
}

// Each visited element is the same ListElement, refilled in place; the count of 0 returns true
// without reading the text.
bool forEachListElement(QByteArrayView text, std::string_view listKey, std::size_t occurrences, RecordKeys recordKeys,
                        const std::function<bool(ListElement &element)> &visit)
{
    if (occurrences == 0)
        return true;
    ListReader<SlotElements> reader(listKey, occurrences, recordKeys, visit);
    return saxParse(text, reader);
}

} // namespace BoundedJson
