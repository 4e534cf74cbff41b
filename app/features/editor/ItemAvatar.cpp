#include "features/editor/ItemAvatar.h"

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

void ItemAvatar::setLook(const QColor &color, const QString &icon, const QString &name)
{
    m_color = color;
    m_icon = icon;
    m_name = name;
    update();
}

void ItemAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    painter.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) { // the category glow
        QColor glow = m_color;
        glow.setAlphaF(0.05);
        painter.setBrush(glow);
        painter.drawEllipse(circle.adjusted(-i * 1.5, -i * 1.5 + 4, i * 1.5, i * 1.5 + 4));
    }
    painter.setBrush(m_color);
    painter.drawEllipse(circle);
    if (!m_icon.isEmpty()) {
        painter.drawPixmap(QPointF(circle.center().x() - 20, circle.center().y() - 20),
                           MaterialIcon::pixmap(m_icon, 40, Qt::white, devicePixelRatioF()));
        return;
    }
    // Dark text on light badges, as the template badges do.
    const QColor text = m_color.lightnessF() > 0.75 ? QColor(0xFF1E1E1Eu) : QColor(Qt::white);
    const QString trimmed = m_name.trimmed();
    QFont letter = font();
    letter.setPixelSize(int(kSize * 0.42));
    letter.setBold(true);
    painter.setFont(letter);
    painter.setPen(text);
    painter.drawText(circle, Qt::AlignCenter, trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper());
}
