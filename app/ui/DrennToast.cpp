/*
 * Shows one toast card on the window's overlay. show removes any current toast, builds a
 * DrennToastWidget, centres it near the top of the overlay area, runs its entrance animation and
 * starts a single-shot timer that removes it. The statics s_currentEntry and s_dismissTimer hold
 * the one toast on screen. removeIfCurrent acts only on that entry, so a late timer or swipe from
 * a replaced toast does nothing. Without an overlay the message goes to a snack bar, and without
 * either it is dropped.
 */
#include "ui/DrennToast.h"

#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"
#include "ui/SnackBarHost.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
// The vertical movement in pixels, up or down, after a press that counts as a swipe.
constexpr int kSwipeDistance = 24;
constexpr int kMaxWidth = 440;
// The card's distance from the overlay's top; it is also part of the entrance offset.
constexpr int kTopGap = 12;
} // namespace

DrennToastWidget::DrennToastWidget(const QString &icon, const QString &message, std::optional<int> countdownSeconds,
                                   QWidget *parent)
    : QWidget(parent), m_message(message)
{
    setObjectName(QStringLiteral("DrennToast"));
    // Lets the corners outside the painted rounded card show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *iconLabel = new QLabel(this);
    iconLabel->setFixedSize(34, 34);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(MaterialIcon::pixmap(icon, 18, AppTheme::primary, devicePixelRatioF()));
    iconLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 17px;")
                                 .arg(AppTheme::css(AppTheme::withAlpha(AppTheme::primary, 0.18))));
    row->addWidget(iconLabel);
    auto *text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("ToastMessage"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 600;"));
    row->addWidget(text, 1);
    // The badge shows the seconds as given, so 30 appears as "30s"; nothing here counts it down.
    if (countdownSeconds) {
        auto *badge = new QWidget(this);
        badge->setObjectName(QStringLiteral("ToastCountdown"));
        badge->setStyleSheet(QStringLiteral("QWidget#ToastCountdown { background: %1; border-radius: 10px; }")
                                 .arg(AppTheme::css(AppTheme::withAlpha(AppTheme::primary, 0.15))));
        auto *badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(8, 4, 8, 4);
        badgeRow->setSpacing(4);
        auto *timer = new QLabel(badge);
        timer->setPixmap(MaterialIcon::pixmap(QStringLiteral("timer"), 14, AppTheme::primary, devicePixelRatioF()));
        badgeRow->addWidget(timer);
        auto *seconds = new QLabel(QStringLiteral("%1s").arg(*countdownSeconds), badge);
        seconds->setObjectName(QStringLiteral("ToastCountdownText"));
        seconds->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(AppTheme::css(AppTheme::primary)));
        badgeRow->addWidget(seconds);
        row->addWidget(badge);
    }
}

void DrennToastWidget::startEntrance(const QRect &target)
{
    auto *opacity = new QGraphicsOpacityEffect(this);
    // The effect starts fully transparent, so the card does not flash at full opacity before the
    // animation's first frame.
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    auto *group = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(320);
    // The slide starts above the target by half the card's height plus the top gap. For example, a
    // 60-pixel card meant for y 12 starts at y -30. OutBack overshoots slightly before settling.
    slide->setStartValue(target.topLeft() - QPoint(0, target.height() / 2 + kTopGap));
    slide->setEndValue(target.topLeft());
    slide->setEasingCurve(QEasingCurve::OutBack);
    auto *fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(320);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    // The group and its two animations are freed when they stop. The opacity effect stays on the
    // widget at 1.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void DrennToastWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(2, 2, -2, -2);
    // A soft primary halo stands in for the shadow.
    for (int i = 1; i <= 2; ++i) {
        QPainterPath halo;
        halo.addRoundedRect(card.adjusted(-i + 1, -i + 1, i - 1, i - 1), 20, 20);
        painter.setPen(QPen(AppTheme::withAlpha(AppTheme::primary, 0.12 / i), 2));
        painter.drawPath(halo);
    }
    QPainterPath path;
    path.addRoundedRect(card, 20, 20);
    // The fill is the same fixed dark colour at 92 percent opacity in both themes; the message
    // text is white to match it.
    painter.fillPath(path, AppTheme::withAlpha(QColor(0xFF0E0E13u), 0.92));
    painter.setPen(QPen(AppTheme::withAlpha(AppTheme::primary, 0.30), 1));
    painter.drawPath(path);
}

void DrennToastWidget::mousePressEvent(QMouseEvent *event)
{
    // Storing the press point arms the swipe. mouseMoveEvent clears it once a swipe is seen, so
    // each press emits swiped at most once.
    m_pressAt = event->position().toPoint();
}

void DrennToastWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressAt && qAbs(event->position().toPoint().y() - m_pressAt->y()) >= kSwipeDistance) {
        m_pressAt.reset();
        emit swiped();
    }
}

void DrennToast::show(const QWidget *context, const QString &icon, const QString &message,
                      std::optional<int> countdownSeconds)
{
    OverlayHost *overlay = OverlayHost::of(context);
    if (!overlay) {
        // Falls back to a snack bar that stays for the same duration as a toast.
        if (SnackBarHost *snackBars = SnackBarHost::of(context))
            snackBars->show(message, s_durationMs);
        return;
    }
    // Removes the previous toast first, so only one is ever shown.
    dismissCurrent();
    auto *entry = new DrennToastWidget(icon, message, countdownSeconds);
    s_currentEntry = entry;
    // The overlay uses this placement, and it is also used here once to get the entrance target.
    // The width is the area less 16 pixels on each side, capped at kMaxWidth; a 360-wide area
    // gives 328. The height is the larger of heightForWidth and the sizeHint height.
    auto placement = [](const QRect &area, const QWidget *toast) {
        const int width = qMin(area.width() - 32, kMaxWidth);
        const int height = qMax(toast->heightForWidth(width), toast->sizeHint().height());
        return QRect(area.x() + (area.width() - width) / 2, area.y() + kTopGap, width, height);
    };
    overlay->insert(entry, placement);
    entry->startEntrance(placement(overlay->area()->rect(), entry));
    QObject::connect(entry, &DrennToastWidget::swiped, entry, [entry] { removeIfCurrent(entry); });
    auto *timer = new QTimer(entry);
    timer->setSingleShot(true);
    // The guard becomes null once the entry is deleted, so removeIfCurrent never receives a stale
    // pointer.
    QPointer<DrennToastWidget> guard(entry);
    QObject::connect(timer, &QTimer::timeout, entry, [guard] {
        if (guard)
            removeIfCurrent(guard);
    });
    // Kept so dismissCurrent can stop the timer of the toast it removes.
    s_dismissTimer = timer;
    timer->start(s_durationMs);
}

DrennToastWidget *DrennToast::current()
{
    return s_currentEntry;
}

void DrennToast::dismissCurrent()
{
    if (s_dismissTimer)
        s_dismissTimer->stop();
    if (s_currentEntry)
        removeIfCurrent(s_currentEntry);
}

void DrennToast::removeIfCurrent(DrennToastWidget *entry)
{
    // Returns at once for null or for an entry that is no longer current, so removing the same
    // toast twice does nothing.
    if (!entry || entry != s_currentEntry)
        return;
    // Cleared before removal, so current() reports no toast from here on.
    s_currentEntry = nullptr;
    // If no overlay is found from its parent, the entry is deleted later instead.
    if (OverlayHost *overlay = OverlayHost::of(entry->parentWidget()))
        overlay->remove(entry);
    else
        entry->deleteLater();
}
