/*
 * Attaches to an area as its child object and watches it. Each show replaces any bar with a new
 * child of the area, places it and starts a single-shot timer whose timeout hides it. place sizes
 * the bar to its text and sets it bottom-centred above the inset, lifted by clearOf when it would
 * cover the keep-clear control. It reruns when the area resizes, when the bar's font, direction or
 * polish changes, and when the inset changes. of finds the host from any widget below the area.
 */
#include "ui/SnackBarHost.h"

#include <QEvent>

SnackBarHost::SnackBarHost(QWidget *area) : QObject(area), m_area(area)
{
    setObjectName(QStringLiteral("SnackBarHost"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
    area->installEventFilter(this);
}

SnackBarHost *SnackBarHost::of(const QWidget *widget)
{
    // Looks only at each ancestor's direct children, so the nearest host up the parent chain wins.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

void SnackBarHost::show(const QString &message, int durationMs, const QWidget *keepClear)
{
    showBar(message, SnackBar::Tone::plain, durationMs, keepClear);
}

void SnackBarHost::show(const QString &message, SnackBar::Tone tone, int durationMs)
{
    showBar(message, tone, durationMs, nullptr);
}

void SnackBarHost::showBar(const QString &message, SnackBar::Tone tone, int durationMs, const QWidget *keepClear)
{
    // Only one bar exists at a time: the old one is removed and its timer stopped before the new
    // one appears.
    hideCurrent();
    auto *bar = new SnackBar(message, m_area, tone);
    m_current = bar;
    m_keepClear = keepClear;
    // A face or direction that reaches the bar after it was placed changes its size.
    bar->installEventFilter(this);
    place();
    bar->show();
    bar->raise();
    m_timer.start(durationMs);
}

void SnackBarHost::hideCurrent()
{
    m_timer.stop();
    if (m_current) {
        m_current->hide();
        // Hidden at once and deleted later; m_current, a guarded pointer, also reads null if the
        // bar is deleted elsewhere.
        m_current->deleteLater();
    }
    m_current = nullptr;
}

QString SnackBarHost::currentMessage() const
{
    return m_current ? m_current->message() : QString();
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        place();
    if (watched == m_current && m_current &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange ||
         event->type() == QEvent::Polish))
        place();
    return QObject::eventFilter(watched, event);
}

void SnackBarHost::place()
{
    if (!m_current)
        return;
    // Sized to the text, centred at the bottom, above the tab bar when there is one.
    const int width = m_current->widthFor(m_area->width());
    const int height = m_current->heightForWidth(width);
    // For an area of 400x800, an inset of 56 and a bar of 300x48, the bar lands at x = (400-300)/2
    // = 50 and y = 800-56-48-16 = 680.
    m_current->setGeometry(clearOf(
        QRect((m_area->width() - width) / 2, m_area->height() - m_bottomInset - height - kBottomGap, width, height)));
}

QRect SnackBarHost::clearOf(QRect bar) const
{
    if (!m_keepClear || !m_keepClear->isVisible() || !m_area->isAncestorOf(m_keepClear))
        return bar;
    const QRect control(m_keepClear->mapTo(m_area, QPoint(0, 0)), m_keepClear->size());
    // The control is grown by half the gap above and below, so a bar within 8 pixels of it also
    // counts as covering it.
    if (!bar.intersects(control.adjusted(0, -kBottomGap / 2, 0, kBottomGap / 2)))
        return bar;
    // Above the control; a control that fills the area leaves no free place, and the bar stays.
    const int above = control.top() - kBottomGap - bar.height();
    // With the control's top at 700 and a bar 48 high, above = 700-16-48 = 636, so the bar moves
    // there; a result under the gap leaves the bar where it was.
    if (above >= kBottomGap)
        bar.moveTop(above);
    return bar;
}

SnackBar *SnackBarHost::current() const
{
    return m_current;
}

void SnackBarHost::setBottomInset(int inset)
{
    // A negative inset is taken as zero; placing again moves a bar already on screen at once.
    m_bottomInset = qMax(0, inset);
    place();
}
