#pragma once

#include "models/MaterialGlyph.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// One category of the template catalogue.
struct TemplateCategory {
    QString id;
    QString nameKey;
    QString icon; // "Icons.<name>"

    static TemplateCategory fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;

    // The glyph named by icon, for the eleven names the catalogue uses; none otherwise.
    std::optional<MaterialGlyph> iconData() const;

    bool operator==(const TemplateCategory &) const = default;
};
