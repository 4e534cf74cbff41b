#include "ui/MaterialIcon.h"

#include "ui/AppFonts.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

QPixmap MaterialIcon::pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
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
    if (!line.isValid())
        return image;
    const QPointF origin((size - line.naturalTextWidth()) / 2, (size - line.height()) / 2);
    layout.draw(&painter, origin);
    return image;
}

QIcon MaterialIcon::icon(const QString &name, const QColor &color, int size)
{
    QIcon result;
    result.addPixmap(pixmap(name, size, color, 1.0));
    result.addPixmap(pixmap(name, size, color, 2.0));
    return result;
}

QPixmap MaterialIcon::outlinedPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QRawFont font = AppFonts::iconRawFont(size);
    if (!font.isValid())
        return pixmap(name, size, color, devicePixelRatio);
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
    painter.setPen(QPen(color, qMax(2.4, size / 6.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the glyph's contours, so the outline keeps the filled icon's size.
    painter.setClipPath(outline);
    painter.drawPath(outline);
    return image;
}
