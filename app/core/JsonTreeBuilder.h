#pragma once

#include "core/JsonEventParser.h"
#include "core/KeyPositionIndex.h"

#include <optional>
#include <vector>

// Whole documents as trees, in time linear in their size.
namespace BoundedJson {

// Builds the tree of a document as the library's own builder does (a duplicate key keeps its
// first place and takes the last value), in time linear in its size: the library's ordered
// objects look every new key up member by member, which made an object of n members cost n²,
// so each open object keeps an index of its keys beside it.
class TreeBuilder : public SaxTypes {
public:
    // objectSizes: the member counts of the objects in opening order, or none.
    TreeBuilder(Json &root, std::vector<std::size_t> objectSizes = {})
        : m_root(root), m_objectSizes(std::move(objectSizes))
    {
    }

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return put(Json(value)); }
    bool string(string_t &text) { return put(Json(std::move(text))); }
    // A JSON text never holds binary values.
    bool binary(binary_t &) { return fail(); }

    bool key(string_t &name)
    {
        Open &top = m_open.back();
        auto &members = top.node->get_ref<Json::object_t &>();
        const auto keyAt = [&members](std::size_t i) {
            return std::string_view(members.begin()[std::ptrdiff_t(i)].first);
        };
        std::size_t at = top.keys.find(name, members.size(), keyAt);
        if (at == KeyPositionIndex::npos) {
            members.emplace_back(std::move(name), Json());
            at = members.size() - 1;
            top.keys.added(members.size(), keyAt);
        }
        top.member = &members.begin()[std::ptrdiff_t(at)].second;
        return true;
    }

    bool start_object(std::size_t)
    {
        Json *node = put(Json(Json::value_t::object));
        if (!node)
            return false;
        if (m_nextObject < m_objectSizes.size())
            node->get_ref<Json::object_t &>().reserve(m_objectSizes[m_nextObject]);
        ++m_nextObject;
        m_open.push_back({node, {}, nullptr});
        return true;
    }
    bool start_array(std::size_t)
    {
        Json *node = put(Json(Json::value_t::array));
        if (!node)
            return false;
        m_open.push_back({node, {}, nullptr});
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return fail(); }
    bool is_errored() const { return m_errored; }

private:
    struct Open {
        Json *node;
        KeyPositionIndex keys; // of an object's members
        Json *member;          // an object's member whose value comes next
    };

    bool fail()
    {
        m_errored = true;
        return false;
    }

    // Places a value where the document is, and gives where it now lives.
    Json *put(Json value)
    {
        if (m_open.empty()) {
            if (m_placedRoot)
                return nullptr;
            m_placedRoot = true;
            m_root = std::move(value);
            return &m_root;
        }
        Open &top = m_open.back();
        if (top.node->is_array()) {
            auto &elements = top.node->get_ref<Json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        if (!top.member)
            return nullptr;
        *top.member = std::move(value);
        Json *placed = top.member;
        top.member = nullptr;
        return placed;
    }

    bool close()
    {
        if (m_open.empty())
            return fail();
        m_open.pop_back();
        return true;
    }

    Json &m_root;
    std::vector<std::size_t> m_objectSizes;
    std::size_t m_nextObject = 0;
    std::vector<Open> m_open;
    bool m_placedRoot = false;
    bool m_errored = false;
};

// The text as a tree; none when it is not well-formed JSON or nests too deep. Parse errors
// are dropped unread: their messages quote the input, which may be a secret.
std::optional<Json> parse(QByteArrayView text);

} // namespace BoundedJson
