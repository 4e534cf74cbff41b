#include "features/templates/TemplateLogo.h"

#include "features/templates/KnownLogoFiles.h"
#include "features/templates/TemplateLogoStyle.h"
#include "ui/AppTheme.h"
#include "ui/SvgTint.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

namespace {

void paintInitial(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(1, int(rect.width() * 0.42)));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, TemplateLogoStyle::initialOf(name));
}

// The picture of a logo file at a pixel size, or a null pixmap when it cannot be read.
QPixmap logoPicture(const TemplateLogoStyle &style, int pixels, qreal dpr)
{
    const QString key = QStringLiteral("template-logo|%1|%2|%3|%4")
                            .arg(style.fileName)
                            .arg(pixels)
                            .arg(style.foreground.rgba())
                            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const QString path = KnownLogoFiles::resourcePath(style.fileName);
    if (style.content == TemplateLogoStyle::Content::png) {
        QImageReader reader(path);
        reader.setScaledSize(QSize(pixels, pixels) * dpr);
        const QImage image = reader.read();
        if (image.isNull())
            return {};
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(dpr);
    } else {
        if (!QSvgRenderer(path).isValid())
            return {};
        pixmap = SvgTint::tinted(path, QSize(pixels, pixels), style.foreground, dpr);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

TemplateLogo::TemplateLogo(QString assetPath, QString name, QColor color, int size, QWidget *parent)
    : QWidget(parent), m_assetPath(std::move(assetPath)), m_name(std::move(name)), m_color(std::move(color)),
      m_size(size)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void TemplateLogo::paintGlow(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    // A soft halo of the colour at 40%, fading out over the glow margin.
    const AppTheme::Shadow glow = AppTheme::categoryGlow(color);
    const qreal spread = qMin<qreal>(kGlowMargin, glow.blur / 2);
    // Four antialiased translucent fills per avatar are most of a list row's paint: the halo is
    // drawn once per size and colour and then copied.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF outer = rect.size() + QSizeF(2 * spread, 2 * spread);
    const QString key = QLatin1String("glow|") + QString::number(outer.width()) + QLatin1Char('x') +
                        QString::number(outer.height()) + QLatin1Char('|') + QString::number(radius) +
                        QLatin1Char('|') + QString::number(spread) + QLatin1Char('|') +
                        QString::number(glow.color.rgba(), 16) + QLatin1Char('|') + QString::number(dpr);
    QPixmap halo;
    if (!QPixmapCache::find(key, &halo)) {
        halo = QPixmap((outer * dpr).toSize());
        halo.setDevicePixelRatio(dpr);
        halo.fill(Qt::transparent);
        QPainter p(&halo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF inner(QPointF(spread, spread), rect.size());
        for (int step = 4; step >= 1; --step) {
            const qreal grow = spread * step / 4.0;
            QColor c = glow.color;
            c.setAlphaF(float(glow.color.alphaF() * (1.0 - step / 5.0) * 0.5));
            p.setBrush(c);
            p.drawRoundedRect(inner.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
        p.end();
        QPixmapCache::insert(key, halo);
    }
    painter.drawPixmap(rect.topLeft() - QPointF(spread, spread), halo);
}

void TemplateLogo::paint(QPainter &painter, const QRectF &rect, const QString &assetPath, const QString &name,
                         const QColor &color, bool dark)
{
    const TemplateLogoStyle style = TemplateLogoStyle::of(assetPath, color, dark);
    const qreal size = rect.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlow(painter, rect, size / 2, style.badge);
    painter.setBrush(style.badge);
    if (style.border)
        painter.setPen(QPen(*style.border, 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawEllipse(style.border ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    bool drawn = false;
    if (style.content == TemplateLogoStyle::Content::png) {
        const QRectF box = rect.adjusted(size * 0.14, size * 0.14, -size * 0.14, -size * 0.14);
        const QPixmap picture = logoPicture(style, int(std::lround(box.width())), dpr);
        if (!picture.isNull()) {
            QPainterPath circle;
            circle.addEllipse(box);
            painter.setClipPath(circle);
            painter.drawPixmap(box.toRect(), picture);
            drawn = true;
        }
    } else if (style.content == TemplateLogoStyle::Content::svg) {
        const QRectF box = rect.adjusted(size * 0.22, size * 0.22, -size * 0.22, -size * 0.22);
        const QPixmap picture = logoPicture(style, int(std::lround(box.width())), dpr);
        if (!picture.isNull()) {
            painter.drawPixmap(box.toRect(), picture);
            drawn = true;
        }
    }
    if (!drawn)
        paintInitial(painter, rect, name, style.foreground);
    painter.restore();
}

void TemplateLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(kGlowMargin, kGlowMargin, m_size, m_size), m_assetPath, m_name, m_color, AppTheme::isDark());
}
