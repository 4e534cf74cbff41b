#pragma once

#include "Catalogue.h"

#include <string>
#include <vector>

// The rules every catalogue must keep before code is generated from it: English defines the
// keys and their placeholders (which must match the argument table); every other language has
// exactly English's keys and, per key, exactly English's placeholders.
class CatalogueChecker {
public:
    explicit CatalogueChecker(std::vector<std::string> &errors) : m_errors(errors) {}

    bool checkReference(const Catalogue &english, const ArgumentTable &arguments);
    bool checkTranslation(const Catalogue &english, const Catalogue &translation);

private:
    void fail(const Catalogue &catalogue, const std::string &key, const std::string &message);

    std::vector<std::string> &m_errors;
};
