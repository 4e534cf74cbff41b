#include "features/editor/TotpCodeWidget.h"

#include "platform/Clock.h"
#include "services/items/SecretClipboard.h"
#include "services/items/TotpService.h"
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

TotpCodeWidget::TotpCodeWidget(const QString &secret, const QString &label, const Clock &clock,
                               SecretClipboard &clipboard, QWidget *parent)
    : QFrame(parent), m_secret(secret), m_label(label), m_clock(clock), m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("TotpCode"));
    setMinimumHeight(118);
    setCursor(Qt::PointingHandCursor);
    updateCode();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &TotpCodeWidget::tick);
    m_timer.start();
}

void TotpCodeWidget::setSecret(const QString &secret)
{
    if (secret == m_secret)
        return;
    m_secret = secret;
    updateCode();
}

qint64 TotpCodeWidget::stepNow() const
{
    return m_clock.nowMs() / 1000 / TotpService::kStepSeconds;
}

void TotpCodeWidget::updateCode()
{
    const qint64 step = stepNow();
    const auto code = TotpService::generateCode(m_secret, m_clock);
    m_code = code.value_or(kPlaceholder);
    m_codeStep = step;
    m_remainingSeconds = TotpService::getRemainingSeconds(m_clock);
    m_progress = TotpService::getProgress(m_clock);
    update();
}

void TotpCodeWidget::tick()
{
    // A code of another step is wrong, however the seconds line up.
    if (stepNow() != m_codeStep || m_code == kPlaceholder) {
        updateCode();
        return;
    }
    const int remaining = TotpService::getRemainingSeconds(m_clock);
    const double progress = TotpService::getProgress(m_clock);
    if (remaining == m_remainingSeconds) {
        if (qAbs(progress - m_progress) > 0.02) {
            m_progress = progress;
            update();
        }
        return;
    }
    m_remainingSeconds = remaining;
    m_progress = progress;
    update();
}

void TotpCodeWidget::copyCode()
{
    if (m_code == kPlaceholder)
        return;
    QString plain = m_code;
    plain.remove(QLatin1Char(' '));
    (void)m_clipboard.copy(plain);
    m_copied = true;
    update();
    QPointer<TotpCodeWidget> self(this);
    QTimer::singleShot(kCopiedMarkMs, this, [self] {
        if (self) {
            self->m_copied = false;
            self->update();
        }
    });
}

QColor TotpCodeWidget::urgencyColor(int remainingSeconds)
{
    if (remainingSeconds <= 5)
        return QColor(0xFFFF5252u);
    if (remainingSeconds <= 10)
        return QColor(0xFFFFC107u);
    return QColor(0xFF10B981u);
}

void TotpCodeWidget::mousePressEvent(QMouseEvent *event)
{
    if (m_codeBox.contains(event->position().toPoint()))
        copyCode();
    QFrame::mousePressEvent(event);
}

void TotpCodeWidget::paintEvent(QPaintEvent *)
{
    const AppTheme::Colors &colors = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(card, colors.card);
    painter.setPen(QPen(AppTheme::withAlpha(AppTheme::primary, 0.3), 1));
    painter.drawPath(card);

    // Header: shield in a tinted circle, then the label, from the reading direction's start.
    const auto place = [this](const QRect &leftToRight) {
        return QStyle::visualRect(layoutDirection(), rect(), leftToRight);
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withAlpha(AppTheme::primary, 0.15));
    const QRect shieldCircle = place(QRect(14, 12, 28, 28));
    painter.drawEllipse(shieldCircle);
    painter.drawPixmap(shieldCircle.topLeft() + QPoint(6, 6),
                       MaterialIcon::pixmap(QStringLiteral("shield"), 16, AppTheme::primary, devicePixelRatioF()));
    painter.setPen(colors.textSecondary);
    QFont labelFont = font();
    labelFont.setPixelSize(13);
    labelFont.setBold(true);
    painter.setFont(labelFont);
    painter.drawText(place(QRect(50, 12, width() - 64, 28)), Qt::AlignVCenter | Qt::AlignLeft, m_label);

    // The code box.
    m_codeBox = QRect(14, 50, width() - 28, 56);
    QPainterPath box;
    box.addRoundedRect(m_codeBox, 12, 12);
    painter.fillPath(box, colors.fieldFill);
    // The application's monospace face: every packaged Courier Prime file carries the same name,
    // so asking for the family by name can draw the code in italics.
    QFont mono = AppFonts::monospace(26, QFont::Bold);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    painter.setFont(mono);
    painter.setPen(colors.textMain);
    painter.drawText(m_codeBox.adjusted(16, 0, -100, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     TotpService::formatCode(m_code));

    // The countdown ring with the seconds left, and the copy mark.
    const QColor urgency = urgencyColor(m_remainingSeconds);
    const QRect ring(m_codeBox.right() - 84, m_codeBox.center().y() - 16, 32, 32);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppTheme::withAlpha(urgency, 0.2), 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(urgency, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, 90 * 16, int(-360 * 16 * m_progress));
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(true);
    painter.setFont(small);
    painter.drawText(ring, Qt::AlignCenter, QString::number(m_remainingSeconds));
    const QString mark = m_copied ? QStringLiteral("check") : QStringLiteral("content_copy");
    const QColor markColor = m_copied ? QColor(0xFF10B981u) : AppTheme::primary;
    painter.drawPixmap(m_codeBox.right() - 38, m_codeBox.center().y() - 11,
                       MaterialIcon::pixmap(mark, 22, markColor, devicePixelRatioF()));
}
