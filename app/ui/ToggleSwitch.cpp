/*
 * A checkbox drawn as a sliding switch. m_position runs from 0 (off) to 1 (on); m_slide animates
 * it when the checked state changes while visible, and paintEvent takes both the track's colour
 * blend and the knob's place from it. With text the widget lays out as a row, the label on the
 * leading side and the track at the trailing edge, mirrored in right-to-left; without text the
 * track is centred. A click anywhere on the widget toggles it.
 */
#include "ui/ToggleSwitch.h"

#include "ui/AppTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
constexpr int kKnobInset = 3;
constexpr int kFocusMargin = 3; // room for the focus ring around the track
constexpr int kTextGap = 12;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QCheckBox(parent), m_slide(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide->setDuration(120);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the new position and repaints.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        // Stopping and restarting from the current position lets a toggle in mid-slide turn back
        // from where the knob is.
        m_slide->stop();
        // A hidden switch jumps straight to its end position.
        if (!isVisible()) {
            m_position = on ? 1 : 0;
            return;
        }
        m_slide->setStartValue(m_position);
        m_slide->setEndValue(on ? 1.0 : 0.0);
        m_slide->start();
    });
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

ToggleSwitch::ToggleSwitch(const QString &text, QWidget *parent) : ToggleSwitch(parent)
{
    setText(text);
    // A labelled switch is a row: its text at the start, the track at the far end.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    // The bare track plus the focus margins: 44+6 by 24+6, so 50x30.
    const QSize track(kTrackWidth + 2 * kFocusMargin, kTrackHeight + 2 * kFocusMargin);
    if (text().isEmpty())
        return track;
    const QFontMetrics metrics(font());
    // A text 100 pixels wide gives a width of 100+12+50 = 162; the height is the larger of the
    // track's 30 and the text's height plus 4.
    return QSize(metrics.horizontalAdvance(text()) + kTextGap + track.width(),
                 qMax(track.height(), metrics.height() + 4));
}

QRectF ToggleSwitch::trackRect() const
{
    const qreal y = (height() - kTrackHeight) / 2.0;
    if (text().isEmpty())
        return QRectF((width() - kTrackWidth) / 2.0, y, kTrackWidth, kTrackHeight);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a 300-pixel-wide row the track starts at 300-3-44 = 253 left to right, and at 3 right to
    // left.
    const qreal x = rtl ? kFocusMargin : width() - kFocusMargin - kTrackWidth;
    return QRectF(x, y, kTrackWidth, kTrackHeight);
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    // The whole rectangle, text included, takes the click, not only the area QCheckBox counts as
    // its button.
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    // A state set before the first show (or while the slide was skipped) shows at once.
    if (m_slide->state() != QAbstractAnimation::Running)
        m_position = isChecked() ? 1 : 0;
    const AppTheme::Colors &colors = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled switch draws everything, text included, faded.
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF track = trackRect();
    if (!text().isEmpty()) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The text box spans from the leading edge to the gap before the track, and its text is
        // elided to fit that width.
        const QRectF textBox = rtl ? QRectF(track.right() + kTextGap, 0, width() - track.right() - kTextGap, height())
                                   : QRectF(0, 0, track.left() - kTextGap, height());
        painter.setPen(colors.textMain);
        painter.setFont(font());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
    }
    const qreal radius = kTrackHeight / 2.0;
    const QColor off = colors.dark ? QColor(0xFF475569u) : QColor(0xFFCBD5E1u);
    QColor fill = off;
    const QColor on = AppTheme::primary;
    // A linear blend per channel: at position 0.5 each channel is halfway between the off and on
    // colours; the alpha stays the off colour's.
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * float(m_position),
                 off.greenF() + (on.greenF() - off.greenF()) * float(m_position),
                 off.blueF() + (on.blueF() - off.blueF()) * float(m_position));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppTheme::withAlpha(AppTheme::primary, 0.6), 2));
        // The focus ring is drawn 2 pixels outside the track, inside the room the focus margin
        // keeps.
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
    // The "on" side is the end of the line: the right, or the left in right-to-left languages.
    const qreal knob = kTrackHeight - 2 * kKnobInset;
    // The knob is 24-6 = 18 across and travels 44-6-18 = 20, so its left edge moves from the
    // track's x+3 to x+23.
    const qreal travel = kTrackWidth - 2 * kKnobInset - knob;
    const qreal along = layoutDirection() == Qt::RightToLeft ? 1 - m_position : m_position;
    const QRectF knobRect(track.x() + kKnobInset + travel * along, track.y() + kKnobInset, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    // A faint dark ellipse one pixel lower, drawn first, shows only below the white knob as its
    // shadow.
    painter.drawEllipse(knobRect.translated(0, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
}
