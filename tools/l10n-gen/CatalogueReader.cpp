/*
 * Loads a language's message file and the argument table from JSON into Catalogue and
 * ArgumentTable. Each problem goes to the shared error vector as a line that starts with the file
 * name. Both readers parse with nlohmann::ordered_json, which keeps keys in file order, then
 * validate every entry. If any entry failed they return nothing, but only after reporting all of
 * them. For catalogues, a parse callback records top-level keys as they arrive, both to find
 * duplicates and to place a parse error after the last key read.
 */
#include "CatalogueReader.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <set>

namespace {

std::optional<std::string> readFile(const std::filesystem::path &file)
{
    // Binary mode keeps the bytes as they are, with no line-ending translation, so the parser sees
    // exactly the file.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// The parser's messages quote the input; keep them printable on any terminal.
std::string printable(const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        // Every byte outside printable ASCII, UTF-8 lead and continuation bytes included, becomes
        // \xhh. Byte 0xC3 prints as \xc3 and a tab as \x09.
        if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Control characters other than a line break are typing accidents in a message.
bool hasControlCharacter(const std::string &text)
{
    for (unsigned char c : text) {
        // A tab (0x09) counts as a control character. Bytes from 0x80 up pass, so UTF-8 text is
        // allowed.
        if ((c < 0x20 && c != '\n') || c == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

void CatalogueReader::fail(const std::string &fileName, const std::string &message)
{
    m_errors.push_back(fileName + ": " + message);
}

std::optional<Catalogue> CatalogueReader::readCatalogue(const std::filesystem::path &file, const std::string &language)
{
    const std::string fileName = file.filename().string();
    const auto bytes = readFile(file);
    if (!bytes) {
        fail(fileName, "cannot be read (language \"" + language + "\")");
        return std::nullopt;
    }

    // The callback sees every key as it is read: it finds duplicates (which the parser would
    // silently merge) and names the message where a parse error struck.
    std::vector<std::string> keys;
    std::set<std::string> seen;
    std::vector<std::string> duplicates;
    auto callback = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json &parsed) {
        // Depth 1 selects the keys of the top-level object, so keys of a nested object are neither
        // listed nor checked for duplicates.
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) {
            const std::string key = parsed.get<std::string>();
            if (!seen.insert(key).second) {
                duplicates.push_back(key);
            }
            keys.push_back(key);
        }
        return true;
    };

    nlohmann::ordered_json root;
    try {
        root = nlohmann::ordered_json::parse(*bytes, callback);
    } catch (const nlohmann::json::parse_error &error) {
        // keys.back() is the last key read before the error, so the fault may lie in that key's
        // text or further on.
        std::string where = keys.empty() ? std::string() : " (at or after key \"" + printable(keys.back()) + "\")";
        fail(fileName, "malformed JSON or invalid UTF-8" + where + ": " + printable(error.what()));
        return std::nullopt;
    }

    if (!root.is_object()) {
        fail(fileName, "must hold one JSON object of message key to text");
        return std::nullopt;
    }
    for (const auto &key : duplicates) {
        fail(fileName, "key \"" + key + "\": appears more than once");
    }

    Catalogue catalogue;
    catalogue.language = language;
    // Duplicates make the result fail, but the loop still runs so every other entry's problems are
    // reported too.
    bool ok = duplicates.empty();
    for (const auto &[key, value] : root.items()) {
        // "my-key" fails on its '-' and "2fa" on its leading digit. Such a key is printed escaped,
        // as it may hold any bytes.
        if (!isIdentifier(key)) {
            fail(fileName, "key \"" + printable(key) + "\": is not a valid message key");
            ok = false;
            continue;
        }
        if (!value.is_string()) {
            fail(fileName, "key \"" + key + "\": text must be a JSON string");
            ok = false;
            continue;
        }
        // get_ref binds to the string stored in the JSON value without copying it.
        const auto &text = value.get_ref<const std::string &>();
        if (text.empty()) {
            fail(fileName, "key \"" + key + "\": text is empty");
            ok = false;
        } else if (hasControlCharacter(text)) {
            fail(fileName, "key \"" + key + "\": text contains a control character");
            ok = false;
        }
        // An empty text or one with a control character is still added. ok is false then, so the
        // whole catalogue is dropped anyway.
        catalogue.messages.push_back({key, text});
    }
    if (!ok) {
        return std::nullopt;
    }
    return catalogue;
}

std::optional<ArgumentTable> CatalogueReader::readArguments(const std::filesystem::path &file)
{
    const std::string fileName = file.filename().string();
    const auto bytes = readFile(file);
    if (!bytes) {
        fail(fileName, "cannot be read");
        return std::nullopt;
    }
    nlohmann::ordered_json root;
    try {
        root = nlohmann::ordered_json::parse(*bytes);
    } catch (const nlohmann::json::parse_error &error) {
        fail(fileName, std::string("malformed JSON: ") + printable(error.what()));
        return std::nullopt;
    }
    if (!root.is_object()) {
        fail(fileName, "must hold one JSON object of message key to {argument: kind}");
        return std::nullopt;
    }

    ArgumentTable table;
    bool ok = true;
    for (const auto &[key, value] : root.items()) {
        // A valid entry looks like "items": {"count": "integer"}. It is an object with one member,
        // whose key is the argument name and whose value is its kind.
        if (!value.is_object() || value.size() != 1 || !value.begin().value().is_string()) {
            fail(fileName, "key \"" + printable(key) + "\": must name exactly one argument and its kind");
            ok = false;
            continue;
        }
        Argument argument;
        argument.name = value.begin().key();
        const auto &kind = value.begin().value().get_ref<const std::string &>();
        if (kind == "text") {
            argument.kind = ArgumentKind::Text;
        } else if (kind == "integer") {
            argument.kind = ArgumentKind::Integer;
        } else if (kind == "object") {
            argument.kind = ArgumentKind::Object;
        } else {
            fail(fileName, "key \"" + printable(key) + "\": argument kind must be text, integer or object");
            ok = false;
            continue;
        }
        // The name is tested after the kind, so an entry with both wrong reports only the kind.
        if (!isIdentifier(argument.name)) {
            fail(fileName, "key \"" + printable(key) + "\": argument name is not an identifier");
            ok = false;
            continue;
        }
        table.emplace(key, argument);
    }
    if (!ok) {
        return std::nullopt;
    }
    return table;
}
