#include "models/TemplateCategoryStyle.h"

#include "models/TemplateRepository.h"

#include <array>

namespace {

struct Style {
    const char *categoryId;
    quint32 color;
    const char *iconName;
    char32_t codePoint;
};

constexpr std::array<Style, 9> kStyles{{
    {"social", 0xFF2196F3, "people", 0xe7fb},           // blue
    {"ecommerce", 0xFFFF9800, "shopping_cart", 0xe8cc}, // orange
    {"finance", 0xFF4CAF50, "account_balance", 0xe84f}, // green
    {"productivity", 0xFF3F51B5, "work", 0xe8f9},       // indigo
    {"development", 0xFF673AB7, "code", 0xe86f},        // deep purple
    {"gaming", 0xFFFF5722, "sports_esports", 0xea28},   // deep orange
    {"entertainment", 0xFFF44336, "movie", 0xe02c},     // red
    {"travel", 0xFF00BCD4, "flight", 0xe539},           // cyan
    {"education", 0xFF009688, "school", 0xe80c},        // teal
}};
constexpr Style kOther{"", 0xFF607D8B, "folder", 0xe2c7}; // blue grey

const Style &styleFor(const QString &categoryId)
{
    for (const Style &style : kStyles) {
        if (categoryId == QLatin1String(style.categoryId))
            return style;
    }
    return kOther;
}

} // namespace

namespace TemplateCategoryStyle {

quint32 colorForTemplateCategory(const QString &categoryId)
{
    return styleFor(categoryId).color;
}

MaterialGlyph iconForTemplateCategory(const QString &categoryId)
{
    const Style &style = styleFor(categoryId);
    return MaterialGlyph{QString::fromLatin1(style.iconName), style.codePoint, false};
}

QString nameKeyForTemplateCategory(const QString &categoryId)
{
    if (&styleFor(categoryId) == &kOther)
        return QStringLiteral("category_other");
    return QStringLiteral("category_") + categoryId;
}

quint32 brandColorForTemplate(const QString &templateId, const QString &categoryId)
{
    if (const auto found = TemplateRepository::getTemplateByIdSync(templateId)) {
        if (const auto color = found->brandColor())
            return *color;
    }
    return colorForTemplateCategory(categoryId);
}

} // namespace TemplateCategoryStyle
