#include "features/vault/VaultCardList.h"

#include <QEvent>
#include <QScrollBar>

VaultCardList::VaultCardList(QWidget *parent) : QListView(parent)
{
    setViewportMargins(0, kTopInset, 0, 0);
}

void VaultCardList::updateGeometries()
{
    QListView::updateGeometries();
    // The cards' own height plus the room below them, scrolled pixel by pixel.
    const int range = contentsSize().height() + kBottomRoom - viewport()->height();
    // The scroll bar is shown by this range, not by the list's own (without the room), which
    // the list lays its children out by in the middle of its update: when the cards fit but
    // not with the room, the two would show and hide the bar in turn, each change resizing
    // the viewport and updating again, without end. The viewport's height does not depend on
    // the vertical bar, so this choice holds once made.
    const Qt::ScrollBarPolicy policy = range > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    verticalScrollBar()->setRange(0, qMax(0, range));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void VaultCardList::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // The cards' height follows the interface font: another language lays them out anew.
    if (event->type() == QEvent::FontChange)
        scheduleDelayedItemsLayout();
}
