#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The one-way dependency rule of app/ (app/README.md), checked include by include. Each folder
// of app/ stands on a layer and includes only folders of lower layers (a folder's own files
// aside); the features share one layer and may include one another, but never in a circle.
namespace layering {

enum class Rule {
    unknownFolder, // a file in a folder that stands on no layer
    layer,         // an include of a folder on the same or a higher layer
    rootHeader,    // an include of a file of the composition root (app/*.h) from a folder
    widgets,       // a QtWidgets header below the widget kit
    vaultRooms,    // the vault list, the item editor and the health report beyond their rule
    circle,        // folders that include each other, directly or through others
    staleCircle,   // an allowed circle that no longer exists
};

struct Break {
    Rule rule;
    std::string file; // relative to app/; for circles, the folders in a ring
    int line = 0;
    std::string text; // the include line, or what the rule says
};

struct Options {
    // The include names QtWidgets installs (QWidget, QLabel, ...).
    std::set<std::string> widgetHeaders;
    // Circles of folders that are let through, each as the exact set of its folders.
    std::vector<std::set<std::string>> allowedCircles;
};

// The folder's layer (0 lowest), or -1 for a folder that stands on none. Files directly in
// app/ are the composition root's, on the highest layer.
int layerOf(const std::string &folder);
// The folder a file relative to app/ belongs to: "core", "services/vault", "features/editor",
// "" for the composition root.
std::string folderOf(const std::filesystem::path &relative);
// The circles the tree has today and is allowed to keep.
std::vector<std::set<std::string>> knownCircles();
// Every header file name in a QtWidgets include folder.
std::set<std::string> widgetHeadersIn(const std::filesystem::path &widgetsDir);

std::vector<Break> check(const std::filesystem::path &appDir, const Options &options);
const char *ruleName(Rule rule);

} // namespace layering
