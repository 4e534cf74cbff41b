#pragma once

#include "Catalogue.h"

#include <filesystem>
#include <string>
#include <vector>

// Writes the C++ of the catalogue: the pure virtual members that AppLocalizations.h includes,
// and one final class per language whose members return constants.
class CppWriter {
public:
    CppWriter(const Catalogue &english, const ArgumentTable &arguments) : m_english(english), m_arguments(arguments) {}

    // Throws std::runtime_error when a file cannot be written.
    void writeMembers(const std::filesystem::path &file) const;
    void writeLanguage(const Catalogue &catalogue, const std::filesystem::path &folder) const;
    // Rows of {key, plain reader, reader with argument, argument kind} for the tests, which
    // compare every generated member with its source text.
    void writeAccessors(const std::filesystem::path &file) const;

    static std::string className(const std::string &language);
    // A key that is a C++ keyword (such as "delete") gets a trailing underscore.
    static std::string memberName(const std::string &key);

private:
    std::string signature(const Message &message, const std::string &qualifier) const;
    std::string body(const Message &message) const;

    const Catalogue &m_english;
    const ArgumentTable &m_arguments;
};
