#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

// Draws an SVG file at a size, optionally painted over in one colour (its shape kept).
namespace SvgTint {

QPixmap render(const QString &path, const QSize &size, qreal devicePixelRatio = 1.0);
QPixmap tinted(const QString &path, const QSize &size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace SvgTint
