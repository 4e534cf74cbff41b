#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One language's messages, in file order, as read from <code>.json.
struct Message {
    std::string key;
    std::string text; // UTF-8
};

enum class ArgumentKind { Text, Integer, Object };

struct Argument {
    std::string name;
    ArgumentKind kind = ArgumentKind::Text;
};

struct Catalogue {
    std::string language;
    std::vector<Message> messages;
};

// The messages that take one argument, keyed by message key (arguments.json).
using ArgumentTable = std::map<std::string, Argument>;

// A text split at its placeholders: literal pieces and "{name}" slots in order.
struct TextPiece {
    bool isPlaceholder = false;
    std::string value; // the literal text, or the placeholder's name
};

// Nothing when a brace stands outside a well-formed placeholder: such a text is a typo.
std::optional<std::vector<TextPiece>> splitText(const std::string &text);

bool isIdentifier(const std::string &name);
