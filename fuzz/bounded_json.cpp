// The depth-limited JSON reader that every reader of outside JSON goes through: its forms must
// agree with each other and with the plain parser on what they accept and what they give.
#include "core/JsonEventParser.h"
#include "core/JsonMemberStreams.h"
#include "core/JsonTextForm.h"
#include "core/JsonTreeBuilder.h"
#include "support/FuzzApp.h"

#include <nlohmann/json.hpp>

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
constexpr std::string_view kRecordKeys[] = {"k", "n"};

Json kindOf(const Json &value)
{
    if (value.is_object())
        return Json::object();
    if (value.is_array())
        return Json::array();
    return value;
}

// A value as a record reader should give it: an object's record keys, containers by kind.
Json recordOf(const Json &value)
{
    if (!value.is_object())
        return kindOf(value);
    Json record = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "k" || it.key() == "n")
            record[it.key()] = kindOf(*it);
    }
    return record;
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
    // Every member streamed in order, each set over the last of its key, is the tree again.
    Json streamed = Json::object();
    const bool everyMember = BoundedJson::forEachMember(text, [&streamed](std::string &&key, Json &&value) {
        streamed[key] = std::move(value);
        return true;
    });
    FUZZ_CHECK(everyMember == kept.has_value());
    if (!tree)
        return 0;
    if (everyMember)
        FUZZ_CHECK(streamed == *tree);
    // Within the limit the plain parser is safe to compare with. A text it accepts holds a NUL byte
    // only after its value (none may stand inside a text), which the reader refuses.
    FUZZ_CHECK(!text.contains('\0'));
    FUZZ_CHECK(*tree == Json::parse(text.begin(), text.end()));
    (void)JsonTextForm::of(*tree);
    (void)tree->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (kept) {
        FUZZ_CHECK(*kept == membersOf(*tree, false));
        FUZZ_CHECK(*kinds == membersOf(*tree, true));
        const auto records =
            BoundedJson::parseObjectMembers(text, {"a", "b"}, BoundedJson::Containers::Record, kRecordKeys);
        FUZZ_CHECK(records.has_value());
        Json expected = membersOf(*tree, false);
        for (auto &member : expected)
            member = recordOf(member);
        FUZZ_CHECK(*records == expected);
    }
    Json visited = Json::array();
    const std::function<bool(Json &&)> visit = [&visited](Json &&element) {
        visited.push_back(std::move(element));
        return true;
    };
    const bool listed = BoundedJson::forEachListRecord(text, "a", kRecordKeys, visit);
    FUZZ_CHECK(listed == tree->is_object());
    if (listed) {
        Json expected = Json::array();
        if (const auto it = tree->find("a"); it != tree->end() && it->is_array()) {
            for (const auto &element : *it)
                expected.push_back(recordOf(element));
        }
        FUZZ_CHECK(visited == expected);
        // The same list after a members pass that counted its occurrences.
        std::size_t occurrences = 0;
        const auto counted =
            BoundedJson::parseObjectMembers(text, {"b"}, BoundedJson::Containers::Empty, "a", occurrences);
        FUZZ_CHECK(counted.has_value());
        visited = Json::array();
        FUZZ_CHECK(BoundedJson::forEachListRecord(text, "a", occurrences, kRecordKeys, visit));
        FUZZ_CHECK(visited == expected);
        // The same elements as the places of their record keys.
        visited = Json::array();
        const std::function<bool(BoundedJson::ListElement &)> visitElement =
            [&visited](BoundedJson::ListElement &element) {
                if (!element.isObject) {
                    visited.push_back(std::move(element.value));
                    return true;
                }
                Json record = Json::object();
                for (std::size_t i = 0; i < std::size(kRecordKeys); ++i) {
                    if (Json *member = element.member(i))
                        record[std::string(kRecordKeys[i])] = std::move(*member);
                }
                visited.push_back(std::move(record));
                return true;
            };
        FUZZ_CHECK(BoundedJson::forEachListElement(text, "a", occurrences, kRecordKeys, visitElement));
        FUZZ_CHECK(visited.size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!expected[i].is_object()) {
                FUZZ_CHECK(visited[i] == expected[i]);
                continue;
            }
            FUZZ_CHECK(visited[i].is_object() && visited[i].size() == expected[i].size());
            for (auto it = expected[i].begin(); it != expected[i].end(); ++it)
                FUZZ_CHECK(visited[i].contains(it.key()) && visited[i][it.key()] == *it);
        }
    }
    return 0;
}
