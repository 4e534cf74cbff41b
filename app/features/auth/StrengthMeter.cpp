/*
 * Draws a password-strength bar beside a matching coloured label. A child widget only reserves the
 * track's place in the row layout, and the meter's own paintEvent paints over that geometry, first
 * a faint full track and then the filled part. setStrength clamps the level, recolours the label
 * and schedules a repaint.
 */
#include "features/auth/StrengthMeter.h"

#include "ui/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

StrengthMeter::StrengthMeter(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(12);
    m_bar = new QWidget(this);
    m_bar->setFixedHeight(6);
    // The bar child paints nothing itself and ignores the mouse; it only marks where the track
    // goes.
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_bar, 1);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("StrengthLabel"));
    row->addWidget(m_label);
    // As high as the label's line in the script in use: Arabic and Urdu lines are taller.
    setMinimumHeight(22);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QColor StrengthMeter::colorFor(int strength)
{
    switch (strength) {
    case 1:
        return QColor(0xFFF59E0Bu);
    case 2:
        return QColor(0xFF3B82F6u);
    case 3:
        return QColor(0xFF10B981u);
    default:
        return QColor(0xFFEF4444u);
    }
}

void StrengthMeter::setStrength(int strength, const QString &label)
{
    // Clamped to 0..3, so colorFor and the fill fraction never see other values; for example, 7
    // becomes 3 and -1 becomes 0.
    m_strength = qBound(0, strength, 3);
    m_label->setText(label);
    m_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(AppTheme::css(colorFor(m_strength))));
    update();
}

void StrengthMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF track = m_bar->geometry();
    const QColor color = colorFor(m_strength);
    QPainterPath back;
    back.addRoundedRect(track, 3, 3);
    painter.fillPath(back, AppTheme::withAlpha(color, 0.15));
    QRectF filled = track;
    // The filled share is (strength + 1) / 4 of the track: 1/4 for weak, 1/2 for fair, 3/4 for
    // good and the whole track for strong, so even a weak password shows some bar.
    filled.setWidth(track.width() * (m_strength + 1) / 4.0);
    // In right-to-left layouts the fill starts from the right edge.
    if (layoutDirection() == Qt::RightToLeft)
        filled.moveRight(track.right());
    QPainterPath front;
    front.addRoundedRect(filled, 3, 3);
    painter.fillPath(front, color);
}
