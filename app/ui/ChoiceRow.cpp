/*
 * A button row with a radio mark, chosen once from the selected flag, and a wrapping label. It
 * paints a rounded highlight only when hovered, focused or pressed. Return or Enter clicks it, and
 * a press anywhere in its rectangle counts as a press on the button.
 */
#include "ui/ChoiceRow.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

ChoiceRow::ChoiceRow(const QString &label, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_selected(selected)
{
    setObjectName(QStringLiteral("ChoiceRow"));
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(12);
    m_mark = new QLabel(this);
    m_mark->setFixedSize(24, 24);
    // The mark is rendered at the device pixel ratio in force when the row is built.
    m_mark->setPixmap(MaterialIcon::pixmap(selected ? QStringLiteral("radio_button_checked")
                                                    : QStringLiteral("radio_button_unchecked"),
                                           24, AppTheme::primary, devicePixelRatioF()));
    // Both labels let mouse events pass through, so a press on them reaches the row's button
    // handling.
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_label = new QLabel(label, this);
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setStyleSheet(QStringLiteral("font-size: 16px;"));
    layout->addWidget(m_label, 1);
    setAccessibleName(label);
}

void ChoiceRow::paintEvent(QPaintEvent *)
{
    // At rest the row paints nothing, and the dialog's background shows through.
    if (!underMouse() && !hasFocus() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    // A pressed row is tinted at 0.16 and a hovered or focused one at 0.08. The 1-pixel inset
    // keeps the 2-pixel focus outline inside the widget.
    painter.fillPath(shape, AppTheme::withAlpha(AppTheme::primary, isDown() ? 0.16 : 0.08));
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::primary, 2));
        painter.drawPath(shape);
    }
}

void ChoiceRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter click the row as Space does; the base class handles Space.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool ChoiceRow::hitButton(const QPoint &pos) const
{
    // The whole rectangle counts as the button, including the margins and the gap between mark and
    // label.
    return rect().contains(pos);
}
