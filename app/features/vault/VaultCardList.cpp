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
