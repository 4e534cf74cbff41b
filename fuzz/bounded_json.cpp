// The depth-limited JSON reader that every reader of outside JSON goes through: its three
// forms must agree with each other and with the plain parser on what they accept.
#include "core/BoundedJson.h"
#include "core/JsonTextForm.h"
#include "support/FuzzApp.h"

using Json = nlohmann::ordered_json;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

namespace {
// The wanted members of a tree, as the streaming reader should give them.
Json membersOf(const Json &tree, bool emptyContainers)
{
    Json members = Json::object();
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (it.key() != "a" && it.key() != "b")
            continue;
        if (emptyContainers && it->is_object())
            members[it.key()] = Json::object();
        else if (emptyContainers && it->is_array())
            members[it.key()] = Json::array();
        else
            members[it.key()] = *it;
    }
    return members;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto tree = BoundedJson::parse(text);
    FUZZ_CHECK(BoundedJson::accept(text) == tree.has_value());
    const auto kept = BoundedJson::parseObjectMembers(text, {"a", "b"});
    const auto kinds = BoundedJson::parseObjectMembers(text, {"a", "b"}, BoundedJson::Containers::Empty);
    FUZZ_CHECK(kept.has_value() == (tree && tree->is_object()));
    FUZZ_CHECK(kinds.has_value() == kept.has_value());
    if (!tree)
        return 0;
    // Within the limit the plain parser is safe to compare with.
    FUZZ_CHECK(*tree == Json::parse(text.begin(), text.end()));
    (void)JsonTextForm::of(*tree);
    (void)tree->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (kept) {
        FUZZ_CHECK(*kept == membersOf(*tree, false));
        FUZZ_CHECK(*kinds == membersOf(*tree, true));
    }
    return 0;
}
