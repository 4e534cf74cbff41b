/*
 * Paints a page's theme background and, when decorated, two soft radial circles of the primary
 * colour, keeping the decorated result in a pixmap that matches the widget's size and device pixel
 * ratio. A theme change, or a size or ratio that no longer matches, drops the pixmap. paintEvent
 * then draws the first frame at a new size directly and only renders and caches the pixmap on a
 * later repaint at that same size.
 */
#include "ui/PageBackground.h"

#include "ui/AppTheme.h"

#include <QPainter>
#include <QRadialGradient>

PageBackground::PageBackground(bool decorated, QWidget *parent) : QWidget(parent), m_decorated(decorated)
{
    setObjectName(QStringLiteral("Page"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Clearing the recorded size as well means the next paint draws the new colours directly, and
    // the one after it caches them.
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, [this] {
        m_decoration = QPixmap();
        m_drawnDirectlyAt = QSize();
        update();
    });
}

void PageBackground::paintBackground(QPainter &painter, const QSize &size) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), AppTheme::current().pageBackground);
    if (!m_decorated)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    auto blob = [&painter](QPointF centre, qreal radius, qreal opacity) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, AppTheme::withAlpha(AppTheme::primary, opacity));
        gradient.setColorAt(1, AppTheme::withAlpha(AppTheme::primary, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    };
    // Centres sit 40 px in from the corners: on an 800x600 page the larger circle is centred at
    // (760, 40) with radius 260, so most of it falls outside the page.
    blob(QPointF(size.width() - 40, 40), 260, 0.18);
    blob(QPointF(40, size.height() - 40), 240, 0.08);
}

void PageBackground::renderDecoration()
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap holds device pixels while its painter works in widget units: on a 2.0 screen a
    // 400x300 page gets an 800x600 pixmap painted at 400x300.
    m_decoration = QPixmap(size() * ratio);
    m_decoration.setDevicePixelRatio(ratio);
    QPainter painter(&m_decoration);
    paintBackground(painter, size());
}

bool PageBackground::decorationFits() const
{
    return !m_decoration.isNull() && m_decoration.deviceIndependentSize().toSize() == size() &&
           qFuzzyCompare(m_decoration.devicePixelRatio(), devicePixelRatioF());
}

void PageBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A picture that no longer fits is freed at once rather than kept until the next paint.
    if (!decorationFits())
        m_decoration = QPixmap();
}

void PageBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_decorated) {
        paintBackground(painter, size());
        return;
    }
    if (decorationFits()) {
        painter.drawPixmap(0, 0, m_decoration);
        return;
    }
    // The first frame at a size is drawn straight onto the window: drawing a window-sized
    // picture and copying it costs more than the circles themselves. The picture serves the
    // repaints after it.
    if (m_drawnDirectlyAt != size()) {
        m_drawnDirectlyAt = size();
        paintBackground(painter, size());
        return;
    }
    renderDecoration();
    painter.drawPixmap(0, 0, m_decoration);
}
