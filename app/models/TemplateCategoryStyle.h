#pragma once

#include "models/MaterialGlyph.h"

#include <QString>

// Colours and icons of template categories, and a template's own colour with the category's as
// fallback.
namespace TemplateCategoryStyle {

// Material palette at shade 500; ids outside the table ("network", "other" included) get blue grey.
quint32 colorForTemplateCategory(const QString &categoryId);
// Material glyph by category; ids outside the table get the folder.
MaterialGlyph iconForTemplateCategory(const QString &categoryId);
// The catalogue key of the category's title: "category_<id>" for the ids of the table, else
// "category_other".
QString nameKeyForTemplateCategory(const QString &categoryId);
// The loaded template's brand colour when it has one, else the category's colour.
quint32 brandColorForTemplate(const QString &templateId, const QString &categoryId);

} // namespace TemplateCategoryStyle
