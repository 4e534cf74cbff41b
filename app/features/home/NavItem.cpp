#include "features/home/NavItem.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

NavItem::NavItem(QString selectedIcon, QString otherIcon, QWidget *parent)
    : QAbstractButton(parent), m_selectedIcon(std::move(selectedIcon)), m_otherIcon(std::move(otherIcon)),
      m_animation(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    // Reached with Tab, where it shows its focus ring; a click does not leave a ring behind.
    setFocusPolicy(Qt::TabFocus);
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
    // The pill and the label at its face's own line height (in bold, the taller of the two),
    // with a little room around them: 60 for Latin scripts, more for Nastaliq.
    QFont bold = labelFont();
    bold.setWeight(QFont::Bold);
    return {90, qMax(60, 30 + 4 + QFontMetrics(bold).height() + 4)};
}

QFont NavItem::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(m_selected ? QFont::Bold : QFont::Medium);
    return font;
}

QRectF NavItem::pillRect() const
{
    // The pill and the label's line, centred together: scripts with tall lines (Urdu) need
    // more height than Latin ones.
    const int lineHeight = QFontMetrics(labelFont()).height();
    const qreal group = 30 + 4 + lineHeight;
    const qreal top = qMax<qreal>(2, (height() - group) / 2);
    return {width() / 2.0 - 28, top, 56, 30};
}

QRect NavItem::labelRect() const
{
    const QRectF pill = pillRect();
    const int lineHeight = QFontMetrics(labelFont()).height();
    return {2, int(pill.bottom()) + 4, width() - 4, qMin(lineHeight, height() - int(pill.bottom()) - 4)};
}

void NavItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void NavItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark();
    const QColor other = dark ? QColor(0xFF64748Bu) : QColor(0xFF94A3B8u);
    const QColor colour = m_selected ? AppTheme::primary : other;
    const QRectF pill = pillRect();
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
    // An icon without an outlined glyph of its own in the font is drawn as its outline.
    const bool stroke = !m_selected && m_otherIcon == m_selectedIcon;
    const QPixmap icon =
        stroke ? MaterialIcon::outlinedPixmap(m_otherIcon, 22, colour, devicePixelRatioF())
               : MaterialIcon::pixmap(m_selected ? m_selectedIcon : m_otherIcon, 22, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF(pill.center().x() - 11, pill.center().y() - 11), icon);
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 2, -3, -2), 12, 12);
    }
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(colour);
    const QRect labelBox = labelRect();
    painter.drawText(labelBox, Qt::AlignCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, labelBox.width()));
}
