/*
 * Draws a 270-degree arc in the primary colour. A 16 ms timer turns it 6 degrees per tick while
 * the widget is shown, and hiding stops the timer.
 */
#include "ui/BusyIndicator.h"

#include "ui/AppTheme.h"

#include <QPainter>

BusyIndicator::BusyIndicator(int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // At 6 degrees a tick, a full turn takes 60 ticks, about a second at 16 ms each.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = width() / 9.0;
    painter.setPen(QPen(AppTheme::primary, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arc angles in sixteenths of a degree. Insetting by the pen width keeps the round
    // caps inside the widget.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}
