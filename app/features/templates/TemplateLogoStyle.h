#pragma once

#include <QColor>
#include <QString>
#include <optional>

// How a template logo badge looks for a logo file, a colour and a theme: badge and border
// colours, the colour of the picture or letter, and what it shows.
struct TemplateLogoStyle {
    enum class Content { initial, png, svg };

    QColor badge;
    std::optional<QColor> border;
    QColor foreground;
    Content content = Content::initial;
    QString fileName; // the part of the asset path after its last "/"

    static TemplateLogoStyle of(const QString &assetPath, const QColor &color, bool dark);
    // WCAG 2.0 relative luminance.
    static double relativeLuminance(const QColor &color);
    // The first character of the trimmed name in upper case, or "?".
    static QString initialOf(const QString &name);
};
