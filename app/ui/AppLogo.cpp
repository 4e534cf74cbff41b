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
    return {m_height * 300 / 74, m_height};
}

void AppLogo::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    if (!m_renderer || m_rendererDark != dark) {
        m_renderer = std::make_unique<QSvgRenderer>(assetFor(dark));
        m_rendererDark = dark;
    }
    QSvgRenderer &renderer = *m_renderer;
    if (!renderer.isValid())
        return;
    const QSizeF natural = renderer.defaultSize();
    QSizeF target = natural.scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF box(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, box);
}
