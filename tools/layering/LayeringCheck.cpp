/*
 * Enforces app/'s layering by scanning each source file's #include lines. check walks the sorted
 * files under app/ and maps each file and each resolved include target to a folder and a layer. It
 * emits a Break for a folder on no layer, an include of a folder that does not stand lower, a
 * QtWidgets header below ui, an include of a root file, or a forbidden vault-room pair. Includes
 * between features skip the layer test but become edges. circlesOf finds the circles among them,
 * which are matched against Options::allowedCircles in both directions.
 */
#include "LayeringCheck.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

namespace fs = std::filesystem;

namespace layering {

namespace {

// One row of the layer table: a folder path in the form folderOf returns, and its layer number.
struct Layer {
    const char *folder;
    int layer;
};

// Lowest first. A folder includes its own files and those of folders on lower layers only.
constexpr std::array kLayers{
    Layer{"core", 0},
    Layer{"l10n", 1},
    Layer{"platform", 1},
    Layer{"models", 2},
    Layer{"services/vault", 3},
    Layer{"services/items", 4},
    Layer{"services/sync", 4},
    Layer{"services/cloud", 5},
    Layer{"services/bridge", 6},
    Layer{"state", 7},
    Layer{"ui", 8},
};
// Every folder under features/ shares layer 9, above ui (8). Files directly in app/ stand on 10,
// above all.
constexpr int kFeatureLayer = 9;
constexpr int kRootLayer = 10;

// The vault's rooms: the list opens the health report; the editor and the health report
// include neither of the others.
constexpr std::array<std::pair<const char *, const char *>, 5> kRoomsApart{{
    {"features/vault", "features/editor"},
    {"features/editor", "features/vault"},
    {"features/editor", "features/health"},
    {"features/health", "features/vault"},
    {"features/health", "features/editor"},
}};

bool isFeature(const std::string &folder)
{
    return folder.starts_with("features/");
}

struct Include {
    int line;
    std::string text;
    std::string name;
    bool quoted;
};

std::optional<Include> parseInclude(const std::string &line, int number)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 7);
    // The character after "include" and any blanks must open a name, so "#include_next" and
    // "#includes" are not taken as includes.
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) {
        return std::nullopt;
    }
    const char close = line[at] == '"' ? '"' : '>';
    const std::size_t end = line.find(close, at + 1);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    return Include{number, line.substr(first), line.substr(at + 1, end - at - 1), close == '"'};
}

// The file of app/ an include names, relative to app/; none for a file outside app/. Quoted
// names are looked up beside the including file first (as the compiler does), then, like
// angled ones, in the two include folders: app/ and the folder above it.
std::optional<fs::path> resolve(const fs::path &appDir, const fs::path &includer, const Include &include)
{
    // Example: "core/Log.h" quoted from features/editor/Editor.cpp, with no such file beside it,
    // yields the candidates app/core/Log.h and app/../core/Log.h. The first is core/Log.h relative
    // to app/ and is returned.
    const fs::path name(include.name);
    std::vector<fs::path> candidates;
    const fs::path beside = (appDir / includer.parent_path() / name).lexically_normal();
    // A name that starts with ./ or ../ is tried only beside the includer, even when no such file
    // exists there.
    if (include.quoted && (include.name.starts_with("./") || include.name.starts_with("../") || fs::exists(beside))) {
        candidates.push_back(beside);
    } else {
        candidates.push_back((appDir / name).lexically_normal());
        candidates.push_back((appDir.parent_path() / name).lexically_normal());
    }
    for (const fs::path &candidate : candidates) {
        const fs::path relative = candidate.lexically_relative(appDir);
        // An empty result means the path could not be made relative, and a leading ".." means it
        // lies outside app/. Both are skipped.
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        // A bare name only counts as a file of the root when there is one ("<cmath>" is none).
        if (!relative.has_parent_path() && !fs::exists(candidate)) {
            continue;
        }
        // Example: <QtCore/QString> gives QtCore/QString, whose folder QtCore stands on no layer.
        // So the second candidate is tried, and it lies outside app/.
        if (relative.has_parent_path() && layerOf(folderOf(relative)) < 0) {
            continue; // a folder of app/ that stands on no layer is reported where its files are
        }
        return relative;
    }
    return std::nullopt;
}

bool isWidgetHeader(const Include &include, const Options &options)
{
    // Matches QtWidgets itself, any QtWidgets/ path, and the bare class headers listed in
    // Options::widgetHeaders.
    return include.name == "QtWidgets" || include.name.starts_with("QtWidgets/") ||
           options.widgetHeaders.contains(include.name);
}

std::vector<fs::path> sourcesOf(const fs::path &appDir)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(appDir)) {
        const fs::path extension = entry.path().extension();
        if (entry.is_regular_file() &&
            (extension == ".h" || extension == ".cpp" || extension == ".hpp" || extension == ".inc")) {
            files.push_back(entry.path().lexically_relative(appDir));
        }
    }
    // Sorted paths give a stable order of breaks, and they decide which include becomes an edge's
    // example in check.
    std::sort(files.begin(), files.end());
    return files;
}

// The include that made an edge between two folders, for the circle's report.
using Edges = std::map<std::pair<std::string, std::string>, std::string>;

std::vector<std::set<std::string>> circlesOf(const Edges &edges)
{
    // next is the adjacency list of folders. reach[start] collects every folder reachable from
    // start by a depth-first walk, and holds start itself only when a path leads back to it.
    std::map<std::string, std::set<std::string>> next;
    for (const auto &[edge, example] : edges) {
        next[edge.first].insert(edge.second);
    }
    std::map<std::string, std::set<std::string>> reach;
    for (const auto &[start, unused] : next) {
        std::vector<std::string> open{start};
        std::set<std::string> &seen = reach[start];
        while (!open.empty()) {
            const std::string folder = open.back();
            open.pop_back();
            for (const std::string &to : next[folder]) {
                if (seen.insert(to).second) {
                    open.push_back(to);
                }
            }
        }
    }
    std::set<std::set<std::string>> circles;
    for (const auto &[folder, reached] : reach) {
        // Only a folder that reaches itself lies on a circle.
        if (!reached.contains(folder)) {
            continue;
        }
        std::set<std::string> circle;
        // The circle is the set of folders that this folder reaches and that reach it back.
        // Example: edges a->b, b->a and b->c give reach[a] = reach[b] = {a, b, c} and reach[c]
        // empty. Both a and b then yield {a, b}, which the set stores once.
        for (const std::string &other : reached) {
            if (reach[other].contains(folder)) {
                circle.insert(other);
            }
        }
        circles.insert(circle);
    }
    return {circles.begin(), circles.end()};
}

std::string describeCircle(const std::set<std::string> &circle, const Edges &edges)
{
    std::string text;
    for (const auto &[edge, example] : edges) {
        if (circle.contains(edge.first) && circle.contains(edge.second)) {
            text.append(text.empty() ? "" : "; ").append(edge.first).append(" -> ").append(edge.second);
            text.append(" (").append(example).append(")");
        }
    }
    return text;
}

std::string joined(const std::set<std::string> &folders)
{
    std::string text;
    for (const std::string &folder : folders) {
        text.append(text.empty() ? "" : ", ").append(folder);
    }
    return text;
}

} // namespace

std::string folderOf(const fs::path &relative)
{
    // A file directly in app/ has no parent path and belongs to the root, whose folder is "".
    if (!relative.has_parent_path()) {
        return {};
    }
    auto part = relative.begin();
    std::string folder = part->string();
    // services/ and features/ take a second component only for files at least two levels below
    // app/. features/editor/Editor.cpp gives features/editor, while services/Util.h gives
    // services, which stands on no layer.
    if ((folder == "services" || folder == "features") && std::next(part) != relative.end() &&
        std::next(part, 2) != relative.end()) {
        folder.append("/").append(std::next(part)->string());
    }
    return folder;
}

int layerOf(const std::string &folder)
{
    if (folder.empty()) {
        return kRootLayer;
    }
    if (isFeature(folder)) {
        return kFeatureLayer;
    }
    for (const Layer &layer : kLayers) {
        if (folder == layer.folder) {
            return layer.layer;
        }
    }
    return -1;
}

std::vector<std::set<std::string>> knownCircles()
{
    // None today; a circle listed here is let through until it is gone.
    return {};
}

std::set<std::string> widgetHeadersIn(const fs::path &widgetsDir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(widgetsDir)) {
        const std::string name = entry.path().filename().string();
        // Only direct entries are read. A name must start with Q and not end in .h, so QLabel is
        // kept while qlabel.h and QFoo.h are not.
        if (name.starts_with("Q") && entry.path().extension() != ".h") {
            names.insert(name);
        }
    }
    return names;
}

std::vector<Break> check(const fs::path &appDir, const Options &options)
{
    std::vector<Break> breaks;
    Edges featureEdges;
    const int uiLayer = layerOf("ui");
    for (const fs::path &file : sourcesOf(appDir)) {
        const std::string folder = folderOf(file);
        const int layer = layerOf(folder);
        if (layer < 0) {
            breaks.push_back({Rule::unknownFolder, file.string(), 0, folder + "/ stands on no layer"});
            continue;
        }
        std::ifstream in(appDir / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::optional<Include> include = parseInclude(line, number);
            if (!include) {
                continue;
            }
            // The widget test runs before resolve, because widget headers lie outside app/ and
            // resolve would drop them. Files on ui's layer, the features and the root may include
            // them.
            if (layer < uiLayer && isWidgetHeader(*include, options)) {
                breaks.push_back({Rule::widgets, file.string(), number, include->text});
                continue;
            }
            const std::optional<fs::path> target = resolve(appDir, file, *include);
            if (!target) {
                continue;
            }
            const std::string to = folderOf(*target);
            if (to == folder) {
                continue;
            }
            if (to.empty()) {
                breaks.push_back({Rule::rootHeader, file.string(), number, include->text});
            } else if (isFeature(folder) && isFeature(to)) {
                const bool apart = std::any_of(kRoomsApart.begin(), kRoomsApart.end(), [&](const auto &rule) {
                    return folder == rule.first && to == rule.second;
                });
                if (apart) {
                    breaks.push_back({Rule::vaultRooms, file.string(), number, include->text});
                }
                // Every include from one feature to another becomes an edge, allowed or not.
                // emplace keeps the first include found for each folder pair as its example.
                featureEdges.emplace(std::pair{folder, to}, file.string() + ": " + include->text);
            } else if (layerOf(to) >= layer) {
                breaks.push_back({Rule::layer, file.string(), number, include->text});
            }
        }
    }
    const std::vector<std::set<std::string>> circles = circlesOf(featureEdges);
    for (const std::set<std::string> &circle : circles) {
        // A circle matches an allowed one only as the exact same folder set, so a larger or
        // smaller circle is reported.
        if (std::find(options.allowedCircles.begin(), options.allowedCircles.end(), circle) ==
            options.allowedCircles.end()) {
            breaks.push_back({Rule::circle, joined(circle), 0, describeCircle(circle, featureEdges)});
        }
    }
    // The reverse test reports allowed circles that no longer occur.
    for (const std::set<std::string> &allowed : options.allowedCircles) {
        if (std::find(circles.begin(), circles.end(), allowed) == circles.end()) {
            breaks.push_back({Rule::staleCircle, joined(allowed), 0,
                              "these folders no longer include each other: drop the circle from knownCircles()"});
        }
    }
    return breaks;
}

const char *ruleName(Rule rule)
{
    switch (rule) {
    case Rule::unknownFolder:
        return "folder on no layer";
    case Rule::layer:
        return "include of a folder that does not stand below";
    case Rule::rootHeader:
        return "include of the composition root";
    case Rule::widgets:
        return "QtWidgets below the widget kit";
    case Rule::vaultRooms:
        return "include between vault rooms that stay apart";
    case Rule::circle:
        return "folders that include each other";
    case Rule::staleCircle:
        return "allowed circle that is gone";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

} // namespace layering
