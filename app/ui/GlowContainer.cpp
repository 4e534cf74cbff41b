#include "ui/GlowContainer.h"

#include "ui/AlphaBlur.h"
#include "ui/AppTheme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The glow of the box it lies under; it takes no input.
class GlowShadow : public QWidget {
public:
    GlowShadow(const GlowContainer *box, QWidget *parent) : QWidget(parent), m_box(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_box)
            return;
        const bool dark = AppTheme::isDark();
        const AppTheme::Shadow shadow = AppTheme::glowFor(dark);
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (m_cache.size() != pixels || m_cacheDark != dark || m_cacheRadius != m_box->radius()) {
            QImage mask(pixels, QImage::Format_Alpha8);
            mask.fill(0);
            {
                QPainter p(&mask);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(dpr, dpr);
                const int e = GlowContainer::extent();
                const QRectF box = QRectF(QPointF(e, e), QSizeF(m_box->size()))
                                       .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread)
                                       .translated(shadow.offset);
                const qreal radius = qMin<qreal>(m_box->radius() + shadow.spread, box.height() / 2);
                QPainterPath path;
                path.addRoundedRect(box, radius, radius);
                p.fillPath(path, Qt::black);
            }
            // A blur radius as the design gives it is about twice the Gaussian deviation.
            AlphaBlur::blur(mask, int(std::lround(shadow.blur / 2.0 * dpr)));
            QImage glow(pixels, QImage::Format_ARGB32_Premultiplied);
            glow.fill(shadow.color);
            QPainter p(&glow);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, mask);
            p.end();
            glow.setDevicePixelRatio(dpr);
            m_cache = glow;
            m_cacheDark = dark;
            m_cacheRadius = m_box->radius();
        }
        QPainter painter(this);
        painter.drawImage(0, 0, m_cache);
    }

private:
    QPointer<const GlowContainer> m_box;
    QImage m_cache;
    bool m_cacheDark = false;
    int m_cacheRadius = -1;
};

} // namespace

GlowContainer::GlowContainer(QWidget *child, int radius, QWidget *parent)
    : QWidget(parent), m_child(child), m_radius(radius)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setProperty("glowRadius", m_radius);
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, [this] {
        if (m_glow)
            m_glow->update();
    });
    placeGlow();
}

GlowContainer::~GlowContainer()
{
    delete m_glow.data();
}

int GlowContainer::extent()
{
    const AppTheme::Shadow dark = AppTheme::neonGlow();
    const AppTheme::Shadow light = AppTheme::primarySoftGlow();
    auto reach = [](const AppTheme::Shadow &s) {
        return int(std::ceil(s.blur * 1.5 + s.spread + qMax(qAbs(s.offset.x()), qAbs(s.offset.y()))));
    };
    return qMax(reach(dark), reach(light));
}

bool GlowContainer::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        delete m_glow.data();
        placeGlow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    // Hidden or shown before its window was ever shown: no Hide or Show event comes then, and
    // the glow would stay where the box was first placed.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ZOrderChange:
        placeGlow();
        break;
    default:
        break;
    }
    return handled;
}

void GlowContainer::placeGlow()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    if (!m_glow)
        m_glow = new GlowShadow(this, parent);
    const int e = extent();
    m_glow->setGeometry(geometry().adjusted(-e, -e, e, e));
    m_glow->setVisible(isVisibleTo(parent));
    m_glow->stackUnder(this);
}
