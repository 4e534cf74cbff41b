/*
 * Shows the theme's logo drawing, scaled to fit the widget with its proportions kept and centred.
 * The widget repaints on every theme change. paintEvent keeps the parsed drawing until the theme
 * flips, and keeps a rendered pixmap until the theme, size or pixel ratio changes, so most paints
 * are a single pixmap copy.
 */
#include "ui/AppLogo.h"

#include "ui/AppResources.h"
#include "ui/AppTheme.h"

#include <QPainter>
#include <QSvgRenderer>

AppLogo::AppLogo(int height, QWidget *parent) : QWidget(parent), m_height(height)
{
    AppResources::ensureRegistered();
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

AppLogo::~AppLogo() = default;

QString AppLogo::assetFor(bool dark)
{
    return dark ? QStringLiteral(":/assets/images/logo-full-dark.svg")
                : QStringLiteral(":/assets/images/logo-full-light.svg");
}

QSize AppLogo::sizeHint() const
{
    // Integer arithmetic: a height of 37 hints a width of 37 * 300 / 74 = 150 pixels.
    return {m_height * 300 / 74, m_height};
}

void AppLogo::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    QPainter painter(this);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // Rendered once per theme, size and pixel ratio: the vault list repaints its title bar
    // under every sheet and dialog, and parsing paths of the drawing each time was most of it.
    if (m_picture.isNull() || m_pictureDark != dark || m_picture.deviceIndependentSize() != QSizeF(size()) ||
        !qFuzzyCompare(m_picture.devicePixelRatio(), dpr)) {
        if (!m_renderer || m_rendererDark != dark) {
            m_renderer = std::make_unique<QSvgRenderer>(assetFor(dark));
            m_rendererDark = dark;
        }
        QSvgRenderer &renderer = *m_renderer;
        // An unreadable asset paints nothing and leaves the cache as it was, so the next paint
        // tries again.
        if (!renderer.isValid())
            return;
        m_picture = QPixmap((QSizeF(size()) * dpr).toSize());
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        const QSizeF natural = renderer.defaultSize();
        // With a natural size of 300 by 74 in a 200 by 74 widget, the drawing becomes 200 by about
        // 49.3, with about 12.3 pixels above and below it.
        QSizeF target = natural.scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
        const QRectF box(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
        QPainter picture(&m_picture);
        picture.setRenderHint(QPainter::Antialiasing);
        renderer.render(&picture, box);
        m_pictureDark = dark;
    }
    painter.drawPixmap(0, 0, m_picture);
}
