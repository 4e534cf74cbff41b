#pragma once

#include "models/TemplateField.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// One service template of the catalogue.
struct PasswordTemplate {
    QString id;
    QString categoryId;
    QString name;                 // shown as it stands, not a message key
    QString icon;                 // logo file name under assets/logos/
    std::optional<QString> color; // brand colour as hexadecimal text
    QStringList urls;
    QList<TemplateField> fields;

    // Throws TemplateFormatError on a missing required key or a value of the wrong kind.
    static PasswordTemplate fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;

    // The brand colour as ARGB: "#" ignored, six digits opaque, otherwise read as they stand;
    // none when absent or not purely hexadecimal.
    std::optional<quint32> brandColor() const;

    // The logo's file name when it is a plain name of [a-z0-9_.-] that cannot step out of the
    // logo folder; none otherwise (the badge then shows the initial letter).
    std::optional<QString> logoFileName() const;

    bool operator==(const PasswordTemplate &) const = default;
};
