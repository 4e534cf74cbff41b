/*
 * Exposes three readers over saxParse, which applies the depth limit: accept feeds the library's
 * acceptor and builds nothing, parse feeds its tree builder, and parseObjectMembers feeds
 * MemberReader. MemberReader tracks depth itself, 1 being inside the top-level object, and lets
 * each top-level key decide whether the next value is kept. A kept scalar goes straight into the
 * result; a kept container is either recorded empty or built by a nested tree builder that takes
 * every event until that container closes.
 */
#include "core/BoundedJson.h"

#include <algorithm>
#include <utility>

namespace BoundedJson {

namespace {

using TreeBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Keeps the wanted top-level members of an object. A wanted object or list is built by a
// tree builder of its own (or only noted by kind); everything else is passed over.
class MemberReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    MemberReader(std::initializer_list<std::string_view> keys, Containers containers)
        : m_keys(keys), m_containers(containers)
    {
    }

    // While a nested builder is active every event goes to it; otherwise scalar stores the value
    // only for a wanted top-level member.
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
        return wantedHere() ? scalar(Json(std::move(text))) : scalar(Json());
    }
    bool binary(binary_t &bytes) { return m_builder ? m_builder->binary(bytes) : scalar(Json()); }

    bool key(string_t &name)
    {
        if (m_builder)
            return m_builder->key(name);
        // Keys inside passed-over containers are ignored; only top-level keys choose what is kept,
        // and a later duplicate overwrites the earlier value in m_result.
        if (m_depth == 1) {
            m_wanted = std::find(m_keys.begin(), m_keys.end(), std::string_view(name)) != m_keys.end();
            if (m_wanted)
                m_key = name;
        }
        return true;
    }

    bool start_object(std::size_t size) { return open(true, size); }
    bool start_array(std::size_t size) { return open(false, size); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

    // Any syntax error stops the parse.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    Json takeResult() { return std::move(m_result); }

private:
    bool wantedHere() const { return m_depth == 1 && m_wanted; }

    bool scalar(Json value)
    {
        // A document that is not an object is refused at once.
        if (m_depth == 0)
            return false;
        if (wantedHere())
            m_result[m_key] = std::move(value);
        return true;
    }

    bool open(bool object, std::size_t size)
    {
        if (m_builder) {
            ++m_depth;
            return object ? m_builder->start_object(size) : m_builder->start_array(size);
        }
        if (m_depth == 0) {
            // A top-level list is refused; a top-level object only sets the depth and records
            // nothing.
            if (!object)
                return false;
            m_depth = 1;
            return true;
        }
        const bool wanted = wantedHere();
        ++m_depth;
        if (!wanted)
            return true;
        // With Empty, only the kind is stored, and the container's contents, now deeper than 1,
        // are skipped.
        if (m_containers == Containers::Empty) {
            m_result[m_key] = object ? Json::object() : Json::array();
            return true;
        }
        m_value = Json();
        // The builder's depth is remembered so that close knows which end belongs to this
        // container; false turns off exceptions, so errors show through is_errored.
        m_builder.emplace(m_value, false);
        m_builderDepth = m_depth;
        return object ? m_builder->start_object(size) : m_builder->start_array(size);
    }

    bool close(bool object)
    {
        bool ok = true;
        if (m_builder) {
            ok = object ? m_builder->end_object() : m_builder->end_array();
            // For {"a":{"b":[1]}} with a wanted, the builder starts at depth 2; the list's end at
            // depth 3 stays inside it, and the object's end at depth 2 stores the tree under a.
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
};

} // namespace

bool accept(QByteArrayView text)
{
    nlohmann::detail::json_sax_acceptor<Json> acceptor;
    return saxParse(text, acceptor);
}

std::optional<Json> parse(QByteArrayView text)
{
    Json result;
    TreeBuilder builder(result, false);
    // A failure is caught both as a stopped parse and as the builder's own error flag.
    if (!saxParse(text, builder) || builder.is_errored())
        return std::nullopt;
    return result;
}

std::optional<Json> parseObjectMembers(QByteArrayView text, std::initializer_list<std::string_view> keys,
                                       Containers containers)
{
    MemberReader reader(keys, containers);
    if (!saxParse(text, reader))
        return std::nullopt;
    return reader.takeResult();
}

} // namespace BoundedJson
