#include "ui/FocusScrollKeeper.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

FocusScrollKeeper::FocusScrollKeeper(QScrollArea *area, QWidget *floating)
    : QObject(area), m_area(area), m_floating(floating)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusScrollKeeper::focusChanged);
}

void FocusScrollKeeper::focusChanged(QWidget *, QWidget *now)
{
    if (now && m_area->widget() && m_area->widget()->isAncestorOf(now))
        keepInView(now);
}

void FocusScrollKeeper::keepInView(QWidget *widget)
{
    m_pending = widget;
    if (m_queued)
        return;
    m_queued = true;
    // A focus that moves into a form being rebuilt arrives before the form's new geometry.
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        scrollNow();
    });
}

void FocusScrollKeeper::scrollNow()
{
    QWidget *content = m_area->widget();
    if (!m_pending || !content || !content->isAncestorOf(m_pending) || !m_pending->isVisible())
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_area->verticalScrollBar()->setValue(scrollFor(m_pending));
}

int FocusScrollKeeper::scrollFor(const QWidget *widget) const
{
    QScrollBar *bar = m_area->verticalScrollBar();
    const QWidget *viewport = m_area->viewport();
    const int scrolled = bar->value();
    // The band of the viewport that nothing covers.
    int bandBottom = viewport->height();
    if (m_floating && m_floating->isVisible()) {
        const int floatingTop = viewport->mapFromGlobal(m_floating->mapToGlobal(QPoint(0, 0))).y();
        bandBottom = qMin(bandBottom, floatingTop);
    }
    const int bandTop = kGap;
    bandBottom -= kGap;
    const int top = widget->mapTo(viewport, QPoint(0, 0)).y();
    const int bottom = top + widget->height();
    int wanted = scrolled;
    if (bottom > bandBottom)
        wanted += bottom - bandBottom;
    // A widget taller than the band shows its top.
    if (top - (wanted - scrolled) < bandTop)
        wanted = scrolled + top - bandTop;
    return qBound(bar->minimum(), wanted, bar->maximum());
}
