#include "ui/KitButton.h"

#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
constexpr int kMaxLines = 2;
}

KitButton::KitButton(Kind kind, QWidget *parent) : QPushButton(parent), m_kind(kind)
{
    switch (kind) {
    case Kind::filled:
        setObjectName(QStringLiteral("PrimaryButton"));
        m_letterSpacing = 0.5;
        break;
    case Kind::outlined:
        setObjectName(QStringLiteral("OutlinedButton"));
        break;
    case Kind::text:
        setObjectName(QStringLiteral("TextButton"));
        m_radius = 10;
        break;
    }
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
    connect(AppTheme::notifier(), &AppTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

KitButton::~KitButton() = default;

void KitButton::setIconName(const QString &name)
{
    m_iconName = name;
    updateGeometry();
    update();
}

void KitButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy && isVisible())
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void KitButton::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void KitButton::setLetterSpacing(qreal pixels)
{
    m_letterSpacing = pixels;
    updateGeometry();
    update();
}

void KitButton::setIconTrailing(bool trailing)
{
    m_iconTrailing = trailing;
    update();
}

void KitButton::setCooldownLook(bool cooldown)
{
    m_cooldown = cooldown;
    update();
}

KitButton::Metrics KitButton::metrics() const
{
    const int icon = iconSize().width() > 0 ? qMin(iconSize().width(), 24) : 20;
    switch (m_kind) {
    case Kind::filled:
        return {24, 14, 10, icon};
    case Kind::outlined:
        return {20, 12, 8, icon};
    case Kind::text:
        return {12, 8, 6, qMin(icon, 18)};
    }
    return {16, 10, 8, icon};
}

QFont KitButton::labelFont() const
{
    QFont font = this->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, AppFonts::letterSpacing(m_letterSpacing));
    return font;
}

int KitButton::layOut(QTextLayout &layout, int width) const
{
    layout.setText(text());
    layout.setFont(labelFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    while (lines < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

KitButton::Measure KitButton::measure(int width) const
{
    const QFont font = labelFont();
    if (text() != m_measuredText || font != m_measuredFont || layoutDirection() != m_measuredDirection) {
        m_measures.fill(Measure{});
        m_nextMeasure = 0;
        m_measuredText = text();
        m_measuredFont = font;
        m_measuredDirection = layoutDirection();
    }
    for (const Measure &known : m_measures) {
        if (known.width == width)
            return known;
    }
    Measure measured;
    measured.width = width;
    if (!text().isEmpty()) {
        QTextLayout layout;
        measured.lines = layOut(layout, width);
        for (int i = 0; i < layout.lineCount(); ++i) {
            measured.textWidth = qMax(measured.textWidth, layout.lineAt(i).naturalTextWidth());
            measured.textHeight += layout.lineAt(i).height();
        }
    }
    m_measures[m_nextMeasure] = measured;
    m_nextMeasure = (m_nextMeasure + 1) % m_measures.size();
    return measured;
}

int KitButton::labelWidthFor(int buttonWidth) const
{
    const Metrics m = metrics();
    const bool hasIcon = m_busy || !m_iconName.isEmpty();
    return qMax(1, buttonWidth - 2 * m.padX - (hasIcon ? m.iconSize + m.spacing : 0));
}

KitButton::Content KitButton::contentFor(const QSize &size) const
{
    const Metrics m = metrics();
    const bool hasIcon = m_busy || !m_iconName.isEmpty();
    const int available = labelWidthFor(size.width());
    const Measure measured = measure(available);
    const int lines = measured.lines;
    const qreal textWidth = measured.textWidth;
    const qreal textHeight = measured.textHeight;
    const int labelWidth = qMin(available, int(std::ceil(textWidth)));
    const int groupWidth = labelWidth + (hasIcon ? m.iconSize + (lines ? m.spacing : 0) : 0);
    const int left = (size.width() - groupWidth) / 2;
    const int labelHeight = int(std::ceil(textHeight));
    Content content;
    content.lines = lines;
    // The icon leads the label (or trails it): at its left, mirrored in a right-to-left language.
    const bool iconRight = (layoutDirection() == Qt::RightToLeft) != m_iconTrailing;
    const int iconX = iconRight ? left + groupWidth - m.iconSize : left;
    const int labelX = iconRight ? left : left + (hasIcon ? m.iconSize + m.spacing : 0);
    if (hasIcon)
        content.icon = QRect(iconX, (size.height() - m.iconSize) / 2, m.iconSize, m.iconSize);
    content.label = QRect(labelX, (size.height() - labelHeight) / 2, labelWidth, labelHeight);
    return content;
}

QSize KitButton::sizeHint() const
{
    const Metrics m = metrics();
    const bool hasIcon = m_busy || !m_iconName.isEmpty();
    // Measured the way the label is laid out and drawn: the advance of the font metrics falls
    // short of the shaped line in some scripts (Nastaliq), and the last letter would wrap.
    const qreal textWidth = measure(QWIDGETSIZE_MAX / 4).textWidth;
    const int width = 2 * m.padX + int(std::ceil(textWidth)) + 1 + (hasIcon ? m.iconSize + m.spacing : 0);
    return {width, heightForWidth(width)};
}

QSize KitButton::minimumSizeHint() const
{
    // Narrow enough never to force a page wider than its window: the label wraps instead.
    const Metrics m = metrics();
    const bool hasIcon = m_busy || !m_iconName.isEmpty();
    const int width =
        2 * m.padX + (hasIcon ? m.iconSize + m.spacing : 0) + QFontMetrics(labelFont()).averageCharWidth() * 6;
    return {qMin(width, sizeHint().width()), heightForWidth(width)};
}

int KitButton::heightForWidth(int width) const
{
    const Metrics m = metrics();
    const qreal textHeight = measure(labelWidthFor(width)).textHeight;
    const int content = qMax(int(std::ceil(textHeight)), (m_busy || !m_iconName.isEmpty()) ? m.iconSize : 0);
    return qMax(minimumHeight(), content + 2 * m.padY);
}

QPainterPath KitButton::shape() const
{
    QPainterPath path;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin<qreal>(m_radius, box.height() / 2);
    path.addRoundedRect(box, radius, radius);
    return path;
}

void KitButton::setAccent(const QColor &color)
{
    m_accent = color;
    update();
}

QColor KitButton::accent() const
{
    return m_accent.isValid() ? m_accent : AppTheme::primary;
}

QColor KitButton::foreground() const
{
    const AppTheme::Colors &c = AppTheme::current();
    switch (m_kind) {
    case Kind::filled:
        return Qt::white;
    case Kind::outlined:
    case Kind::text:
        return isEnabled() ? accent() : c.textSecondary;
    }
    return c.textMain;
}

void KitButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme::Colors &c = AppTheme::current();
    const QPainterPath path = shape();
    switch (m_kind) {
    case Kind::filled: {
        QColor fill = accent();
        if (!isEnabled())
            fill = m_cooldown ? QColor(0xFF3F4654u) : AppTheme::withAlpha(accent(), 0.7);
        painter.fillPath(path, fill);
        break;
    }
    case Kind::outlined:
        painter.setPen(QPen(isEnabled() ? accent() : c.outlineVariant, 1));
        painter.drawPath(path);
        break;
    case Kind::text:
        break;
    }
    // Hover and press tints lie inside the rounded shape, never in its corners.
    if (isEnabled() && (isDown() || underMouse())) {
        const QColor tint = m_kind == Kind::filled ? QColor(Qt::white) : accent();
        painter.fillPath(path, AppTheme::withAlpha(tint, isDown() ? 0.16 : 0.08));
    }
    if (hasFocus()) {
        const qreal inset = m_kind == Kind::filled ? 3 : 1.5;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const qreal radius = qMax<qreal>(0, qMin<qreal>(m_radius, ring.height() / 2 + inset) - inset);
        painter.setPen(QPen(m_kind == Kind::filled ? AppTheme::withAlpha(Qt::white, 0.85) : accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, radius, radius);
    }

    const Content content = contentFor(size());
    const QColor colour = foreground();
    if (m_busy) {
        const qreal pen = 2.0;
        painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const QRectF box = QRectF(content.icon).adjusted(pen + 1, pen + 1, -pen - 1, -pen - 1);
        painter.drawArc(box, -m_angle * 16, 270 * 16);
    } else if (!content.icon.isNull()) {
        painter.drawPixmap(content.icon.topLeft(),
                           MaterialIcon::pixmap(m_iconName, content.icon.width(), colour, devicePixelRatioF()));
    }
    if (content.lines > 0) {
        QTextLayout layout;
        layOut(layout, content.label.width());
        painter.setPen(colour);
        layout.draw(&painter, content.label.topLeft());
    }
}

void KitButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::StyleChange:
        updateGeometry();
        update();
        break;
    default:
        break;
    }
}

void KitButton::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    if (m_busy)
        m_spin.start();
}

void KitButton::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    m_spin.stop();
}

void KitButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press the focused button, as Space does, also outside a dialog window.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (isEnabled())
            animateClick();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool KitButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}
