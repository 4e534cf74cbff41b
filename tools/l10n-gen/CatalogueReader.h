#pragma once

#include "Catalogue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reads the catalogue sources. Every problem is appended to `errors` as one line that names
// the file and, where there is one, the message key.
class CatalogueReader {
public:
    explicit CatalogueReader(std::vector<std::string> &errors) : m_errors(errors) {}

    std::optional<Catalogue> readCatalogue(const std::filesystem::path &file, const std::string &language);
    std::optional<ArgumentTable> readArguments(const std::filesystem::path &file);

private:
    void fail(const std::string &fileName, const std::string &message);

    std::vector<std::string> &m_errors;
};
