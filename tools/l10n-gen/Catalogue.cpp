/*
 * Tests ASCII identifiers and splits a message text into literal runs and {name} placeholder
 * pieces, rejecting any text in which a brace does not enclose an identifier.
 */
#include "Catalogue.h"

namespace {

bool isIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierChar(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

} // namespace

bool isIdentifier(const std::string &name)
{
    if (name.empty() || !isIdentifierStart(name.front())) {
        return false;
    }
    for (char c : name) {
        if (!isIdentifierChar(c)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<TextPiece>> splitText(const std::string &text)
{
    std::vector<TextPiece> pieces;
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A matched '}' is skipped by i = close below, so one that reaches here has no opening
        // brace. Braces have no escape.
        if (c == '}') {
            return std::nullopt;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        // The first '}' closes the slot. "{a{b}" yields the name "a{b" and fails, and "{}" yields
        // "" and fails.
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string::npos) {
            return std::nullopt;
        }
        std::string name = text.substr(i + 1, close - i - 1);
        if (!isIdentifier(name)) {
            return std::nullopt;
        }
        // "Hi {n}!" gives the literal "Hi ", the placeholder "n" and the literal "!". "{a}{b}"
        // gives two placeholders with no empty literal between them.
        if (!literal.empty()) {
            pieces.push_back({false, literal});
            literal.clear();
        }
        pieces.push_back({true, std::move(name)});
        i = close;
    }
    if (!literal.empty()) {
        pieces.push_back({false, literal});
    }
    return pieces;
}
