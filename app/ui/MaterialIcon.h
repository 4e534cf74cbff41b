#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Material Icons by glyph name ("lock", "lock_outline", "fingerprint"): the name is shaped in
// the icon font, whose ligatures turn it into the one glyph.
namespace MaterialIcon {

QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color, int size = 24);
// The same glyph drawn as an outline: its contours stroked, not filled (the icon font has no
// outlined forms of most icons).
QPixmap outlinedPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon outlinedIcon(const QString &name, const QColor &color, int size = 24);
// Whether the icon font turns the name into exactly one glyph of its own. A name it does not
// know is drawn as its letters or as a known glyph followed by letters ("shield_outlined").
bool hasGlyph(const QString &name);

} // namespace MaterialIcon
