#include "core/JsonTreeBuilder.h"

#include <utility>

namespace BoundedJson {

namespace {

// Counts the members of every object, in the order the objects open, so that a tree builder
// can give each object its room at once: a member is a pair with a constant key, which a growing
// vector can only copy (its value's whole tree with it), not move.
class ObjectSizer : public SaxTypes {
public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t &) { return true; }
    bool string(string_t &) { return true; }
    // Texts are only counted, never read.
    bool wantsText() const { return false; }
    bool binary(binary_t &) { return true; }
    bool key(string_t &)
    {
        ++m_sizes[m_open.back()];
        return true;
    }
    bool start_object(std::size_t)
    {
        m_open.push_back(m_sizes.size());
        m_sizes.push_back(0);
        return true;
    }
    bool start_array(std::size_t)
    {
        m_open.push_back(kList);
        return true;
    }
    bool end_object()
    {
        m_open.pop_back();
        return true;
    }
    bool end_array()
    {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    std::vector<std::size_t> takeSizes() { return std::move(m_sizes); }

private:
    static constexpr std::size_t kList = std::size_t(-1);
    std::vector<std::size_t> m_sizes;
    std::vector<std::size_t> m_open;
};

// Below this size a document is built in one pass; above it the objects are first counted.
constexpr qsizetype kTreeCountedSize = 64 * 1024;

} // namespace

std::optional<Json> parse(QByteArrayView text)
{
    std::vector<std::size_t> objectSizes;
    if (text.size() > kTreeCountedSize) {
        ObjectSizer sizer;
        if (!saxParse(text, sizer))
            return std::nullopt;
        objectSizes = sizer.takeSizes();
    }
    Json result;
    TreeBuilder builder(result, std::move(objectSizes));
    if (!saxParse(text, builder) || builder.is_errored())
        return std::nullopt;
    return result;
}

} // namespace BoundedJson
