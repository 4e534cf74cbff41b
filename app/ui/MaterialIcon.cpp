#include "ui/MaterialIcon.h"

#include "ui/AppFonts.h"

#include <QPainter>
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
