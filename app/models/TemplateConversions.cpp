#include "models/TemplateConversions.h"

#include "l10n/LabelLookups.h"
#include "models/TemplateCategoryStyle.h"

namespace PasswordTemplateCategoryPreset {

QString categoryPresetId(const PasswordTemplate &entry)
{
    return QStringLiteral("template_") + entry.id;
}

CategoryPreset toCategoryPreset(const PasswordTemplate &entry, const AppLocalizations &localizations)
{
    CategoryPreset preset;
    preset.categoryType = categoryPresetId(entry);
    preset.nameKey = entry.name;
    preset.icon = MaterialGlyph{QStringLiteral("lock_outline"), 0xe899, false};
    preset.color = entry.brandColor().value_or(TemplateCategoryStyle::colorForTemplateCategory(entry.categoryId));
    preset.group = QStringLiteral("templates");
    for (const TemplateField &field : entry.fields)
        preset.fields.append(TemplateFieldConversion::toCustomFieldTemplate(field, localizations));
    return preset;
}

} // namespace PasswordTemplateCategoryPreset

namespace TemplateFieldConversion {

CustomFieldTemplate toCustomFieldTemplate(const TemplateField &field, const AppLocalizations &localizations)
{
    return CustomFieldTemplate{field.labelKey, FieldLabelLookup::lookupFieldLabel(localizations, field.labelKey),
                               mapFieldType(field.type, field.isSecure)};
}

FieldType mapFieldType(const QString &type, bool isSecure)
{
    if (isSecure || type == QLatin1String("password"))
        return FieldType::obscured;
    if (type == QLatin1String("multiline"))
        return FieldType::multiline;
    if (type == QLatin1String("number"))
        return FieldType::number;
    return FieldType::text;
}

} // namespace TemplateFieldConversion
