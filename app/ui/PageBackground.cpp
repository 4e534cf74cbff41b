#include "ui/PageBackground.h"

#include "ui/AppTheme.h"

#include <QPainter>
#include <QRadialGradient>

PageBackground::PageBackground(bool decorated, QWidget *parent) : QWidget(parent), m_decorated(decorated)
{
    setObjectName(QStringLiteral("Page"));
    setAttribute(Qt::WA_StyledBackground, false);
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void PageBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().pageBackground);
    if (!m_decorated)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    auto blob = [&painter](QPointF centre, qreal radius, qreal opacity) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, AppTheme::withAlpha(AppTheme::primary, opacity));
        gradient.setColorAt(1, AppTheme::withAlpha(AppTheme::primary, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    };
    blob(QPointF(width() - 40, 40), 260, 0.18);
    blob(QPointF(40, height() - 40), 240, 0.08);
}
