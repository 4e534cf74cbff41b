/*
 * Swaps a back or forward glyph name for its opposite in a right-to-left layout by looking it up
 * in a fixed table of pairs. Every other name, and every name in any other direction, is returned
 * as given.
 */
#include "ui/MirroredIcon.h"

#include <QWidget>

namespace {

struct MirroredPair {
    QLatin1String one;
    QLatin1String other;
};

constexpr MirroredPair kMirroredPairs[] = {
    {QLatin1String("arrow_back"), QLatin1String("arrow_forward")},
    {QLatin1String("arrow_back_ios"), QLatin1String("arrow_forward_ios")},
    {QLatin1String("chevron_left"), QLatin1String("chevron_right")},
    {QLatin1String("keyboard_arrow_left"), QLatin1String("keyboard_arrow_right")},
    {QLatin1String("navigate_before"), QLatin1String("navigate_next")},
};

} // namespace

namespace MirroredIcon {

QString name(const QString &glyph, Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft)
        return glyph;
    for (const MirroredPair &pair : kMirroredPairs) {
        if (glyph == pair.one)
            return pair.other;
        if (glyph == pair.other)
            return pair.one;
    }
    return glyph;
}

QString name(const QString &glyph, const QWidget *widget)
{
    // A null widget counts as left to right, so the name passes unchanged.
    return name(glyph, widget ? widget->layoutDirection() : Qt::LeftToRight);
}

} // namespace MirroredIcon
