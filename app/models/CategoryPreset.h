#pragma once

#include "models/CustomFieldTemplate.h"
#include "models/MaterialGlyph.h"

#include <QList>
#include <QString>

// One item category: how items of the type are titled, drawn and grouped, and the fields of
// its form beyond the fixed ones.
struct CategoryPreset {
    QString categoryType;
    QString nameKey;
    MaterialGlyph icon;
    quint32 color = 0; // ARGB
    QString group;
    QList<CustomFieldTemplate> fields;

    bool operator==(const CategoryPreset &) const = default;
};
