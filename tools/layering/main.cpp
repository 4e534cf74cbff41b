// Checks every include of app/ against its dependency rule (app/README.md).
//   check-layering <app folder> <QtWidgets include folder>
// Prints each include that breaks the rule and exits with 1 when there is one.
#include "LayeringCheck.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <app folder> <QtWidgets include folder>\n", argv[0]);
        return 2;
    }
    try {
        const layering::Options options{layering::widgetHeadersIn(argv[2]), layering::knownCircles()};
        const std::vector<layering::Break> breaks = layering::check(argv[1], options);
        for (const layering::Break &found : breaks) {
            std::printf("%s:%d: %s: %s\n", found.file.c_str(), found.line, layering::ruleName(found.rule),
                        found.text.c_str());
        }
        if (!breaks.empty()) {
            std::printf("%zu includes break the layering of app/ (see app/README.md)\n", breaks.size());
            return 1;
        }
        std::printf("every include of app/ follows the layering\n");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "check-layering: %s\n", error.what());
        return 2;
    }
}
