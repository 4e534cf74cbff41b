#include "features/templates/TemplateLogoStyle.h"

#include "features/templates/KnownLogoFiles.h"

#include <cmath>

namespace {

double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// `over` laid over `base` at its alpha.
QColor blend(const QColor &base, const QColor &over)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + base.redF() * (1 - a)),
                            float(over.greenF() * a + base.greenF() * (1 - a)),
                            float(over.blueF() * a + base.blueF() * (1 - a)), base.alphaF());
}

} // namespace

double TemplateLogoStyle::relativeLuminance(const QColor &color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QString TemplateLogoStyle::initialOf(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A surrogate pair is one character.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

TemplateLogoStyle TemplateLogoStyle::of(const QString &assetPath, const QColor &color, bool dark)
{
    TemplateLogoStyle style;
    style.fileName = assetPath.mid(assetPath.lastIndexOf(QLatin1Char('/')) + 1);
    const bool png = style.fileName.toLower().endsWith(QLatin1String(".png"));
    const double luminance = relativeLuminance(color);
    const bool veryDark = luminance < 0.08;

    style.badge = color;
    if (dark && veryDark)
        style.badge = png ? QColor(Qt::white) : blend(color, QColor::fromRgbF(1, 1, 1, 0.08f));
    if (dark && (veryDark || png))
        style.border = QColor::fromRgbF(1, 1, 1, 0.24f);
    else if (!dark && luminance > 0.85)
        style.border = QColor::fromRgbF(0, 0, 0, 0.12f);

    const double badgeLuminance = relativeLuminance(style.badge);
    const bool light = (badgeLuminance + 0.05) * (badgeLuminance + 0.05) > 0.15;
    style.foreground = light ? QColor(0xFF1E1E1Eu) : QColor(Qt::white);

    if (!KnownLogoFiles::contains(style.fileName))
        style.content = Content::initial;
    else
        style.content = png ? Content::png : Content::svg;
    return style;
}
