#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

// Keeps the widget that takes the keyboard focus inside a scroll area in sight: scrolled into
// the area's viewport and clear of a widget that floats over the area's bottom (a save button
// that stays while the page scrolls), so that what the user types is never hidden. The scroll
// happens once the content's layout has settled, after the change that moved the focus.
class FocusScrollKeeper : public QObject {
    Q_OBJECT
public:
    FocusScrollKeeper(QScrollArea *area, QWidget *floating);

    // Scrolls `widget` (inside the area's content) into sight, clear of the floating widget,
    // once the content's layout has settled.
    void keepInView(QWidget *widget);
    // The scroll position that shows `widget` clear of the floating widget; the present one when
    // it is already.
    int scrollFor(const QWidget *widget) const;

    static constexpr int kGap = 12; // between a kept widget and the edge or the floating widget

private:
    void focusChanged(QWidget *old, QWidget *now);
    void scrollNow();

    QScrollArea *m_area;
    QPointer<QWidget> m_floating;
    QPointer<QWidget> m_pending;
    bool m_queued = false;
};
