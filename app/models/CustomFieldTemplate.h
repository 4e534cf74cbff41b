#pragma once

#include "models/FieldType.h"

#include <QString>

// One field of a category preset: the payload key, its label key and its kind.
struct CustomFieldTemplate {
    QString key;
    QString labelKey;
    FieldType type = FieldType::text;

    bool operator==(const CustomFieldTemplate &) const = default;
};
