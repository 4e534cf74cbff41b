#include "features/home/NavItem.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

NavItem::NavItem(QString selectedIcon, QString otherIcon, QWidget *parent)
    : QAbstractButton(parent), m_selectedIcon(std::move(selectedIcon)), m_otherIcon(std::move(otherIcon)),
      m_animation(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_tint = value.toReal();
        update();
    });
}

void NavItem::setSelected(bool selected)
{
    setChecked(selected);
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_animation->stop();
    m_animation->setStartValue(m_tint);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

QSize NavItem::sizeHint() const
{
    return {90, 60};
}

void NavItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark();
    const QColor other = dark ? QColor(0xFF64748Bu) : QColor(0xFF94A3B8u);
    const QColor colour = m_selected ? AppTheme::primary : other;
    const QRectF pill(width() / 2.0 - 28, 6, 56, 30);
    if (m_tint > 0) {
        if (dark) {
            for (int i = 3; i >= 1; --i) {
                QPainterPath glow;
                glow.addRoundedRect(pill.adjusted(-i * 2, -i * 2, i * 2, i * 2), 15 + i * 2, 15 + i * 2);
                painter.fillPath(glow, AppTheme::withAlpha(AppTheme::primary, 0.25 * m_tint / (i * 3)));
            }
        }
        QPainterPath path;
        path.addRoundedRect(pill, 15, 15);
        painter.fillPath(path, AppTheme::withAlpha(AppTheme::primary, (dark ? 0.18 : 0.12) * m_tint));
    }
    const QPixmap icon = MaterialIcon::pixmap(m_selected ? m_selectedIcon : m_otherIcon, 22, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF(pill.center().x() - 11, pill.center().y() - 11), icon);
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(m_selected ? QFont::Bold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(colour);
    const QRect labelBox(2, 40, width() - 4, 16);
    painter.drawText(labelBox, Qt::AlignCenter, QFontMetrics(font).elidedText(text(), Qt::ElideRight, labelBox.width()));
}
