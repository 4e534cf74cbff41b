/*
 * Draws one rounded bar per page and slides the wide highlight between them. setCurrent animates a
 * fractional position from wherever it stands to the new page, and each animation step repaints.
 * paintEvent widens each dot by how near it is to that position, so two neighbours share the extra
 * width mid-slide.
 */
#include "features/onboarding/DotIndicators.h"

#include "ui/AppTheme.h"

#include <QPainter>
#include <QVariantAnimation>

DotIndicators::DotIndicators(int count, QWidget *parent)
    : QWidget(parent), m_count(count), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
    setFixedHeight(10);
}

void DotIndicators::setCurrent(int page)
{
    if (page == m_current)
        return;
    m_current = page;
    m_animation->stop();
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(qreal(page));
    m_animation->start();
}

QSize DotIndicators::sizeHint() const
{
    // One wide dot, the narrow ones, the 12-pixel gaps and 6 pixels on each side: for 4 dots, 24 +
    // 30 + 48 = 102.
    return {24 + (m_count - 1) * 10 + m_count * 12, 10};
}

void DotIndicators::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    qreal x = (width() - sizeHint().width()) / 2.0 + 6;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_count; ++i) {
        // Right to left, the last page is drawn first, so the order reads from the right.
        const int index = rtl ? m_count - 1 - i : i;
        const qreal nearness = qMax<qreal>(0, 1 - qAbs(m_position - index));
        const qreal w = 10 + 14 * nearness;
        QColor colour =
            index == m_current ? AppTheme::primary : AppTheme::withAlpha(AppTheme::current().textMain, 0.15);
        if (nearness > 0 && index != m_current)
            colour = AppTheme::withAlpha(AppTheme::primary, 0.5 * nearness + 0.15);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(x, 0, w, 10), 5, 5);
        x += w + 12;
    }
}
