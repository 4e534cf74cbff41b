#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// One field of a service template.
struct TemplateField {
    QString labelKey;
    QString type; // "password", "multiline", "number"; anything else is one line of text
    bool isSecure = false;
    bool isRequired = false;

    // Throws TemplateFormatError on a missing text or a value of the wrong kind.
    static TemplateField fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;

    bool operator==(const TemplateField &) const = default;
};
