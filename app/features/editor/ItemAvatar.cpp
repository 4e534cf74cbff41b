#include "features/editor/ItemAvatar.h"

#include "features/templates/TemplateLogo.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QPainter>

ItemAvatar::ItemAvatar(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("ItemAvatar"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // The shared move of the item's icon lands on the circle, not on the glow around it.
    setProperty("sharedRect", circleRect().toRect());
}

QRectF ItemAvatar::circleRect() const
{
    return QRectF((width() - kSize) / 2.0, (height() - kSize) / 2.0 - 2, kSize, kSize);
}

void ItemAvatar::setLook(const QColor &color, const QString &icon, const QString &name, const QString &logoPath)
{
    m_color = color;
    m_icon = icon;
    m_name = name;
    m_logoPath = logoPath;
    update();
}

void ItemAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    if (m_icon.isEmpty()) {
        TemplateLogo::paint(painter, circle, m_logoPath, m_name, m_color, AppTheme::isDark());
        return;
    }
    painter.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) { // the category glow
        QColor glow = m_color;
        glow.setAlphaF(0.05);
        painter.setBrush(glow);
        painter.drawEllipse(circle.adjusted(-i * 1.5, -i * 1.5 + 4, i * 1.5, i * 1.5 + 4));
    }
    painter.setBrush(m_color);
    painter.drawEllipse(circle);
    painter.drawPixmap(QPointF(circle.center().x() - 20, circle.center().y() - 20),
                       MaterialIcon::pixmap(m_icon, 40, Qt::white, devicePixelRatioF()));
}
