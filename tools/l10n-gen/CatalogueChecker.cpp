/*
 * Checks parsed catalogues before code generation: English against the argument table, then each
 * translation against English. Both checks take placeholder names from splitText. They record
 * every problem as one line in the shared error vector through fail, and they keep going after a
 * problem so one run lists them all. checkTranslation expects English to have passed
 * checkReference first, because it reads English's placeholders without testing for a stray brace.
 */
#include "CatalogueChecker.h"

#include <algorithm>
#include <map>

namespace {

// Placeholder names in order of appearance; nothing for a stray brace.
std::optional<std::vector<std::string>> placeholders(const std::string &text)
{
    const auto pieces = splitText(text);
    if (!pieces) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto &piece : *pieces) {
        if (piece.isPlaceholder) {
            names.push_back(piece.value);
        }
    }
    return names;
}

// Renders names for an error line: {"a", "b"} becomes "{a}, {b}", and no names becomes "none".
std::string describe(const std::vector<std::string> &names)
{
    if (names.empty()) {
        return "none";
    }
    std::string out;
    for (const auto &name : names) {
        out += (out.empty() ? "" : ", ") + ("{" + name + "}");
    }
    return out;
}

} // namespace

void CatalogueChecker::fail(const Catalogue &catalogue, const std::string &key, const std::string &message)
{
    m_errors.push_back(catalogue.language + ".json: key \"" + key + "\": " + message);
}

bool CatalogueChecker::checkReference(const Catalogue &english, const ArgumentTable &arguments)
{
    bool ok = true;
    // Marks the argument keys that a message uses, so the loop below can report table entries with
    // no message.
    std::map<std::string, bool> found;
    for (const auto &message : english.messages) {
        const auto names = placeholders(message.text);
        if (!names) {
            fail(english, message.key, "a brace stands outside a {name} placeholder");
            ok = false;
            continue;
        }
        const auto argument = arguments.find(message.key);
        if (argument == arguments.end()) {
            if (!names->empty()) {
                fail(english, message.key, "has placeholders " + describe(*names) + " but takes no argument");
                ok = false;
            }
            continue;
        }
        found[message.key] = true;
        // Comparing with a one-element vector demands exactly one placeholder, the argument's own.
        // "{n} of {n}" fails, and so does a text with none.
        if (*names != std::vector<std::string>{argument->second.name}) {
            fail(english, message.key,
                 "must hold the placeholder {" + argument->second.name + "} exactly once, holds " + describe(*names));
            ok = false;
        }
    }
    for (const auto &[key, argument] : arguments) {
        if (!found.count(key)) {
            fail(english, key, "takes an argument but is not a message");
            ok = false;
        }
    }
    return ok;
}

bool CatalogueChecker::checkTranslation(const Catalogue &english, const Catalogue &translation)
{
    bool ok = true;
    // Pointers into translation.messages stay valid because that vector is not changed during the
    // check.
    std::map<std::string, const Message *> translated;
    for (const auto &message : translation.messages) {
        translated[message.key] = &message;
    }
    std::map<std::string, bool> known;
    for (const auto &reference : english.messages) {
        known[reference.key] = true;
        const auto it = translated.find(reference.key);
        if (it == translated.end()) {
            fail(translation, reference.key, "missing (English has it)");
            ok = false;
            continue;
        }
        auto expected = *placeholders(reference.text);
        const auto actual = placeholders(it->second->text);
        if (!actual) {
            fail(translation, reference.key, "a brace stands outside a {name} placeholder");
            ok = false;
            continue;
        }
        // The place of an argument may move between languages; the set may not change.
        auto sortedActual = *actual;
        // Sorting compares the names as multisets. "{a} {b}" matches "{b} {a}", but "{a}" does not
        // match "{a} {a}".
        std::sort(expected.begin(), expected.end());
        std::sort(sortedActual.begin(), sortedActual.end());
        if (sortedActual != expected) {
            fail(translation, reference.key,
                 "placeholders " + describe(*actual) + " differ from English's " + describe(expected));
            ok = false;
        }
    }
    // This second pass reports keys that English lacks, since the first pass only looks up
    // English's keys.
    for (const auto &message : translation.messages) {
        if (!known.count(message.key)) {
            fail(translation, message.key, "not an English message key");
            ok = false;
        }
    }
    return ok;
}
