/*
 * render draws an SVG file into a transparent pixmap of a logical size and pixel ratio, keeping
 * its aspect ratio. tinted then fills it in source-in mode, so only the drawn pixels take the
 * colour and keep their alpha.
 */
#include "ui/SvgTint.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap SvgTint::render(const QString &path, const QSize &size, qreal devicePixelRatio)
{
    QPixmap image(size * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    // An unreadable file still gives a transparent pixmap of the full size.
    if (!renderer.isValid())
        return image;
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QPixmap SvgTint::tinted(const QString &path, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap image = render(path, size, devicePixelRatio);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
    return image;
}
