/*
 * Draws Material icon glyphs into transparent square pixmaps, filled or outlined, and keeps each
 * picture in the process-wide QPixmapCache under a key built from style, name, size, colour and
 * pixel ratio. The public functions only build that key and a render callback. Rendering shapes
 * the name with the icon raw font from AppFonts, so its ligature yields one glyph, then either
 * draws the laid-out line or strokes the glyph outlines. When the raw font is invalid, filled
 * icons fall back to drawing the name as text in the icon QFont, and outlined icons fall back to
 * the filled picture.
 */
#include "ui/MaterialIcon.h"

#include "ui/AppFonts.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>

namespace {

// Shaping the name and drawing its glyph costs more than the rest of a list row's paint, and a
// screen asks for the same few icons on every frame: each picture is made once.
template <typename Render>
QPixmap cached(QLatin1Char kind, const QString &name, int size, const QColor &color, qreal devicePixelRatio,
               Render render)
{
    // The key keeps apart every input that changes the picture. A filled "lock" at 24 in opaque
    // white at ratio 2 becomes "material-icon|flock|24|ffffffff|2", and the outlined one has 'o'
    // in place of 'f'.
    const QString key = QLatin1String("material-icon|") + kind + name + QLatin1Char('|') + QString::number(size) +
                        QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(devicePixelRatio);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    picture = render();
    QPixmapCache::insert(key, picture);
    return picture;
}

QPixmap renderFilled(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    // The pixmap holds size × ratio device pixels (24 at 2.0 is 48 by 48). With its ratio set, it
    // is painted in logical units, so the drawing below works in a 24 by 24 square.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    const QRawFont font = AppFonts::iconRawFont(size);
    if (!font.isValid()) {
        painter.setFont(AppFonts::iconFont(size));
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
        return image;
    }
    // Shaped straight in the icon font's own face: its ligature turns the name into one glyph.
    QTextLayout layout(name);
    layout.setRawFont(font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // An empty name yields no line, so the transparent square is returned and cached as it is.
    if (!line.isValid())
        return image;
    // Centres the shaped line: a glyph 20 wide in a 24 square starts at x = 2.
    const QPointF origin((size - line.naturalTextWidth()) / 2, (size - line.height()) / 2);
    layout.draw(&painter, origin);
    return image;
}

// Declared here so the lambda in outlinedPixmap can call it; it is defined after the public
// functions.
QPixmap renderOutlined(const QString &name, int size, const QColor &color, qreal devicePixelRatio);

} // namespace

QPixmap MaterialIcon::pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    return cached(QLatin1Char('f'), name, size, color, devicePixelRatio,
                  [&] { return renderFilled(name, size, color, devicePixelRatio); });
}

QPixmap MaterialIcon::outlinedPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    return cached(QLatin1Char('o'), name, size, color, devicePixelRatio,
                  [&] { return renderOutlined(name, size, color, devicePixelRatio); });
}

QIcon MaterialIcon::icon(const QString &name, const QColor &color, int size)
{
    QIcon result;
    // Both the 1x and 2x pictures go into the icon, so QIcon can pick the one that matches the
    // screen's pixel ratio.
    result.addPixmap(pixmap(name, size, color, 1.0));
    result.addPixmap(pixmap(name, size, color, 2.0));
    return result;
}

QIcon MaterialIcon::outlinedIcon(const QString &name, const QColor &color, int size)
{
    QIcon result;
    result.addPixmap(outlinedPixmap(name, size, color, 1.0));
    result.addPixmap(outlinedPixmap(name, size, color, 2.0));
    return result;
}

bool MaterialIcon::hasGlyph(const QString &name)
{
    // The point size does not change which glyphs a name shapes into, so any valid size serves the
    // check.
    const QRawFont font = AppFonts::iconRawFont(24);
    if (!font.isValid() || name.isEmpty())
        return false;
    QTextLayout layout(name);
    layout.setRawFont(font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    // Glyph index 0 is the font's missing glyph, so a name made of unknown letters fails here too.
    return glyphs.size() == 1 && glyphs.constFirst() != 0;
}

namespace {

QPixmap renderOutlined(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QRawFont font = AppFonts::iconRawFont(size);
    if (!font.isValid())
        return renderFilled(name, size, color, devicePixelRatio);
    QTextLayout layout(name);
    layout.setRawFont(font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    if (!line.isValid())
        return image;
    // The ascent added here is taken off again for each glyph below. Each glyph's path, drawn from
    // its baseline, so lands where layout.draw would put it from the centred origin renderFilled
    // uses.
    const QPointF origin((size - line.naturalTextWidth()) / 2, (size - line.height()) / 2 + line.ascent());
    QPainterPath outline;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            outline.addPath(run.rawFont()
                                .pathForGlyph(glyphs.at(i))
                                .translated(origin + positions.at(i) - QPointF(0, line.ascent())));
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is at least 2.4 wide and grows with the size (24 gives about 3.7). The clip keeps
    // only the inner half, so about 1.85 shows at 24.
    painter.setPen(QPen(color, qMax(2.4, size / 6.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the glyph's contours, so the outline keeps the filled icon's size.
    painter.setClipPath(outline);
    painter.drawPath(outline);
    return image;
}

} // namespace
