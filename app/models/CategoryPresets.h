#pragma once

#include "models/CategoryPreset.h"

#include <QList>
#include <QString>

// The sixteen built-in item categories, the fallback for unknown types, and presets built from
// service templates for "template_<id>" types.
class CategoryPresets {
public:
    // The table's preset (exact, case-sensitive), else a preset from the loaded template, else
    // the fallback; never none.
    static CategoryPreset byId(const QString &categoryType);
    // The built-in presets of one picker group ("basic", "finance", "network"), in table order.
    static QList<CategoryPreset> byGroup(const QString &group);
    // The types whose forms the item editor builds itself.
    static bool isLegacy(const QString &categoryType);

    static const QList<CategoryPreset> &all();
};
