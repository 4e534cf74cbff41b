/*
 * Draws a rounded, bordered card into a transparent pixmap at a given pixel ratio and keeps it in
 * the global pixmap cache under a key made of every argument.
 */
#include "ui/RoundedCardPixmap.h"

#include <QPainter>
#include <QPixmapCache>

QPixmap roundedCardPixmap(QSize size, const QColor &fill, const QColor &border, qreal radius, qreal dpr)
{
    const QString key = QStringLiteral("rounded_card_%1x%2_%3_%4_%5_%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(fill.rgba())
                            .arg(border.rgba())
                            .arg(radius)
                            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The device-pixel size is the logical size times the ratio: 100x40 at 1.5 gives 150x60, while
    // painting still uses the logical 100x40 coordinates.
    pixmap = QPixmap((QSizeF(size) * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // Inset by half a pixel so the one-pixel stroke, centred on the path, lands inside the pixmap
    // instead of being clipped at its edges.
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
