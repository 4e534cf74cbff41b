#pragma once

#include <QString>
#include <Qt>

class QWidget;

// Arrows and chevrons that point "back" or "forward" follow the reading direction: in a
// right-to-left layout back points right and forward points left. The icon font draws them
// one way only, so the mirrored glyph is chosen by name.
namespace MirroredIcon {

// The glyph name for the direction: "arrow_back" stays itself left to right and becomes
// "arrow_forward" right to left (and the other way round); names without a direction pass.
QString name(const QString &glyph, Qt::LayoutDirection direction);
// The same for the direction the widget lays out in.
QString name(const QString &glyph, const QWidget *widget);

} // namespace MirroredIcon
