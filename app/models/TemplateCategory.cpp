/*
 * Reads and writes one template category, whose three keys are all required texts, and maps its
 * icon text to a Material glyph through a fixed table of eleven names.
 */
#include "models/TemplateCategory.h"

#include "models/JsonFields.h"

#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>

TemplateCategory TemplateCategory::fromJson(const nlohmann::ordered_json &map)
{
    JsonFields::object(map, "Template category");
    TemplateCategory category;
    // A missing or non-text key throws TemplateFormatError; no other key of the object is read.
    category.id = JsonFields::requiredText(map, "id");
    category.nameKey = JsonFields::requiredText(map, "nameKey");
    category.icon = JsonFields::requiredText(map, "icon");
    return category;
}

nlohmann::ordered_json TemplateCategory::toJson() const
{
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = id.toStdString();
    map["nameKey"] = nameKey.toStdString();
    map["icon"] = icon.toStdString();
    return map;
}

std::optional<MaterialGlyph> TemplateCategory::iconData() const
{
    struct Entry {
        const char *name;
        char32_t codePoint;
    };
    // Code points of the bundled Material Icons font.
    static constexpr std::array<Entry, 11> kIcons{{
        {"people", 0xe7fb},
        {"shopping_cart", 0xe8cc},
        {"account_balance", 0xe84f},
        {"work", 0xe8f9},
        {"code", 0xe86f},
        {"sports_esports", 0xea28},
        {"movie", 0xe02c},
        {"flight", 0xe539},
        {"folder", 0xe2c7},
        {"school", 0xe80c},
        {"wifi", 0xe63e},
    }};
    // The icon must split on "." into exactly two parts with "Icons" first: "Icons.flight" gives
    // the flight glyph, while "flight", "Icons.flight.x" or "Icons.unknown" give none.
    const QStringList parts = icon.split(QLatin1Char('.'));
    if (parts.size() != 2 || parts.at(0) != QLatin1String("Icons"))
        return std::nullopt;
    // The name is compared exactly and case-sensitively; every glyph returned here is marked as
    // not mirrored in right-to-left layouts.
    for (const Entry &entry : kIcons) {
        if (parts.at(1) == QLatin1String(entry.name))
            return MaterialGlyph{QString::fromLatin1(entry.name), entry.codePoint, false};
    }
    return std::nullopt;
}
