#pragma once

#include "models/CategoryPreset.h"
#include "models/PasswordTemplate.h"
#include "models/TemplateField.h"

class AppLocalizations;

// A template turned into the preset the item editor builds its form from, with localized
// field labels.
namespace PasswordTemplateCategoryPreset {
// "template_" followed by the template's id.
QString categoryPresetId(const PasswordTemplate &entry);
// Title key = the template's name (passes through the title lookup unchanged), lock_outline
// icon, the brand colour else the category's, group "templates".
CategoryPreset toCategoryPreset(const PasswordTemplate &entry, const AppLocalizations &localizations);
} // namespace PasswordTemplateCategoryPreset

namespace TemplateFieldConversion {
// key = the label key, labelKey = its localized text.
CustomFieldTemplate toCustomFieldTemplate(const TemplateField &field, const AppLocalizations &localizations);
// Obscured when secure or of type "password"; multiline, number; text for anything else.
FieldType mapFieldType(const QString &type, bool isSecure);
} // namespace TemplateFieldConversion
