// l10n-gen: checks the message catalogue sources and generates their C++.
//
//   l10n-gen --messages DIR --arguments FILE --languages ar,bn,...,zh [--output DIR] [--accessors FILE]
//
// DIR holds <code>.json for every listed language; English ("en") is the reference and must be
// listed. Without --output the catalogues are only checked; --accessors writes a table of every
// member for the tests. Exit status: 0 when every catalogue
// is sound, 1 when one is not (each problem on its own line, naming the language and the key),
// 2 on a usage error.
#include "CatalogueChecker.h"
#include "CatalogueReader.h"
#include "CppWriter.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

struct Options {
    std::filesystem::path messages;
    std::filesystem::path arguments;
    std::filesystem::path output;
    std::filesystem::path accessors;
    std::vector<std::string> languages;
};

std::vector<std::string> splitList(const std::string &list)
{
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        items.push_back(item);
    }
    return items;
}

bool isLanguageCode(const std::string &code)
{
    return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

bool parseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--messages") {
            options.messages = value;
        } else if (option == "--arguments") {
            options.arguments = value;
        } else if (option == "--output") {
            options.output = value;
        } else if (option == "--accessors") {
            options.accessors = value;
        } else if (option == "--languages") {
            options.languages = splitList(value);
        } else {
            return false;
        }
    }
    if (options.messages.empty() || options.arguments.empty() || options.languages.empty()) {
        return false;
    }
    bool hasEnglish = false;
    for (const auto &code : options.languages) {
        if (!isLanguageCode(code)) {
            return false;
        }
        hasEnglish = hasEnglish || code == "en";
    }
    return hasEnglish;
}

int report(const std::vector<std::string> &errors)
{
    for (const auto &error : errors) {
        std::cerr << "l10n-gen: " << error << '\n';
    }
    std::cerr << "l10n-gen: " << errors.size() << " problem(s) in the message catalogue; nothing generated\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << "usage: l10n-gen --messages DIR --arguments FILE --languages en,de,... [--output DIR] "
                     "[--accessors FILE]\n"
                     "       (two-letter lower-case codes; en must be among them)\n";
        return 2;
    }

    std::vector<std::string> errors;
    CatalogueReader reader(errors);
    CatalogueChecker checker(errors);

    const auto arguments = reader.readArguments(options.arguments);
    const auto english = reader.readCatalogue(options.messages / "en.json", "en");
    if (!arguments || !english || !checker.checkReference(*english, *arguments)) {
        return report(errors);
    }

    std::map<std::string, Catalogue> catalogues;
    for (const auto &code : options.languages) {
        if (code == "en") {
            catalogues.emplace(code, *english);
            continue;
        }
        auto catalogue = reader.readCatalogue(options.messages / (code + ".json"), code);
        if (catalogue && checker.checkTranslation(*english, *catalogue)) {
            catalogues.emplace(code, std::move(*catalogue));
        }
    }
    if (!errors.empty()) {
        return report(errors);
    }
    try {
        const CppWriter writer(*english, *arguments);
        if (!options.output.empty()) {
            std::filesystem::create_directories(options.output);
            writer.writeMembers(options.output / "AppLocalizationsMembers.inc");
            for (const auto &[code, catalogue] : catalogues) {
                writer.writeLanguage(catalogue, options.output);
            }
        }
        if (!options.accessors.empty()) {
            writer.writeAccessors(options.accessors);
        }
    } catch (const std::exception &error) {
        std::cerr << "l10n-gen: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
