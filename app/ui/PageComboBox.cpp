#include "ui/PageComboBox.h"

#include <QWheelEvent>

PageComboBox::PageComboBox(QWidget *parent) : QComboBox(parent)
{
    // A wheel turn gives it no focus: only a click or Tab does.
    setFocusPolicy(Qt::StrongFocus);
}

void PageComboBox::wheelEvent(QWheelEvent *event)
{
    if (hasFocus()) {
        QComboBox::wheelEvent(event);
        return;
    }
    // Left to the widgets around it, up to the scroll area's viewport, which scrolls.
    event->ignore();
}
