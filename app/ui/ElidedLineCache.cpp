/*
 * Caches prepared static text lines by font, width and string, so repeated painting reuses the
 * already elided and laid-out line.
 */
#include "ui/ElidedLineCache.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

const QStaticText &ElidedLineCache::line(const QString &text, const QFont &font, int width)
{
    // The key joins the font key, the width and the text, so the same text at another width or in
    // another font gets its own entry.
    const QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + text;
    if (const QStaticText *found = m_lines.object(key))
        return *found;
    auto *prepared = new QStaticText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    prepared->setTextFormat(Qt::PlainText);
    prepared->setPerformanceHint(QStaticText::AggressiveCaching);
    prepared->prepare(QTransform(), font);
    // m_lines takes ownership of the prepared text.
    m_lines.insert(key, prepared);
    return *prepared;
}

qreal ElidedLineCache::draw(QPainter &painter, const QRect &rect, bool rightToLeft, const QString &text)
{
    const QStaticText &prepared = line(text, painter.font(), rect.width());
    const QSizeF size = prepared.size();
    // In right-to-left text the line is aligned to the rect's right edge. It is centred
    // vertically, and the drawn width is returned.
    const qreal x = rightToLeft ? rect.x() + rect.width() - size.width() : rect.x();
    const qreal y = rect.y() + (rect.height() - size.height()) / 2;
    painter.drawStaticText(QPointF(x, y), prepared);
    return size.width();
}
