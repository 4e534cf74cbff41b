/*
 * Builds the page that shows a newly generated recovery key, read from the auth notifier's pending
 * key when the screen is constructed. The key sits blurred in a RecoveryKeyCard; tapping the card
 * calls reveal, which unblurs it and enables the copy button. Confirming before the reveal only
 * shows a snack bar. After the reveal it opens a two-choice dialog, and only the affirmative
 * answer runs completeSetup, which awaits the notifier's last set-up step and, on failure, allows
 * confirmation again and reports the error. Texts are filled by retranslate at construction and on
 * every language change.
 */
#include "features/auth/RecoveryKeyDisplayScreen.h"

#include "features/auth/AccessErrors.h"
#include "features/auth/RecoveryKeyCard.h"
#include "l10n/AppLocalizations.h"
#include "services/items/SecretClipboard.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/ColumnScrollContent.h"
#include "ui/GlowContainer.h"
#include "ui/KitButton.h"
#include "ui/LottieView.h"
#include "ui/MaterialIcon.h"
#include "ui/OverlayHost.h"
#include "ui/PageBackground.h"
#include "ui/SnackBarHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The warning sign's side, and the least it shrinks to when the page is short of room.
constexpr int kWarningSide = 128;
constexpr int kWarningMinimum = 72;

// The red triangle that stands in for a missing animation.
class WarningTriangle : public QWidget {
public:
    explicit WarningTriangle(QWidget *parent) : QWidget(parent) {}
    // The preferred size is the full square; the wrapper's limits decide how far it may shrink.
    QSize sizeHint() const override { return {kWarningSide, kWarningSide}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 128-unit square, scaled into the largest centred square that fits.
        const qreal side = qMin(width(), height());
        // Example: a 128×90 widget gives side 90, shifts x by 19 and y by 0, then scales by 90/128
        // so the whole drawing fits.
        painter.translate((width() - side) / 2, (height() - side) / 2);
        painter.scale(side / 128.0, side / 128.0);
        QPainterPath triangle;
        // The vertices are in the 128-unit space, and the thick round-joined pen softens the
        // corners.
        triangle.moveTo(64, 10);
        triangle.lineTo(122, 114);
        triangle.lineTo(6, 114);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(0xFFD32F2Fu), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(0xFFD32F2Fu));
        painter.drawPath(triangle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The exclamation mark is a rounded bar spanning x 59 to 69, centred on x 64, with a dot
        // of radius 6 below it at (64, 96).
        painter.drawRoundedRect(QRectF(59, 44, 10, 40), 4, 4);
        painter.drawEllipse(QPointF(64, 96), 6, 6);
    }
};

} // namespace

// The minimum of kWarningSide by kWarningMinimum and the maximum square let the layout squeeze the
// sign vertically from 128 down to 72, but never widen it past 128.
RecoveryKeyWarningLottie::RecoveryKeyWarningLottie(const QString &asset, QWidget *parent) : QWidget(parent)
{
    // It gives way on a short page (tall scripts at the smallest window) before the page scrolls.
    setMinimumSize(kWarningSide, kWarningMinimum);
    setMaximumSize(kWarningSide, kWarningSide);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *animation = new LottieView(QSize(kWarningSide, kWarningSide), this);
    animation->allowShrinkingTo(kWarningMinimum);
    // load reports whether the asset could be used. On failure the view is deleted at once and the
    // painted triangle takes its place; isAnimated tells which of the two is shown.
    m_animated = animation->load(asset);
    if (m_animated) {
        layout->addWidget(animation);
    } else {
        delete animation;
        layout->addWidget(new WarningTriangle(this));
    }
}

RecoveryKeyDisplayScreen::RecoveryKeyDisplayScreen(AppProviders &providers, QWidget *parent)
    : QWidget(parent), m_providers(providers),
      m_key(providers.auth().pendingRecoveryKey().value_or(QStringLiteral("ERROR-KEY-NOT-FOUND")))
{
    setObjectName(QStringLiteral("RecoveryKeyDisplayScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new PageBackground(false, this);
    outer->addWidget(background);
    auto *page = new QVBoxLayout(background);
    auto *scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; setWidget at the end hands it to the scroll area, which then owns it.
    auto *holder = new ColumnScrollContent;
    auto *centre = new QHBoxLayout(holder);
    auto *column = new QWidget(holder);
    // The form column is capped at 400 px and centred by the stretches on both sides.
    column->setMaximumWidth(400);
    holder->setColumn(column);
    centre->addStretch();
    centre->addWidget(column, 1);
    centre->addStretch();
    auto *form = new QVBoxLayout(column);
    form->setSpacing(14);
    // The stretches above and below centre the form vertically when the page is taller than the
    // form.
    form->addStretch();
    form->addWidget(
        new RecoveryKeyWarningLottie(QStringLiteral(":/assets/animations/recovery_key_warning.json"), column), 0,
        Qt::AlignHCenter);
    m_title = new QLabel(column);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    form->addWidget(m_title);
    m_description = new QLabel(column);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 14px; line-height: 150%;"));
    form->addWidget(m_description);
    m_card = new RecoveryKeyCard(m_key, column);
    connect(m_card, &RecoveryKeyCard::tapped, this, &RecoveryKeyDisplayScreen::reveal);
    form->addWidget(m_card);
    m_copyButton = new KitButton(KitButton::Kind::outlined, column);
    m_copyButton->setIconName(QStringLiteral("content_copy"));
    m_copyButton->setIconSize(QSize(20, 20));
    // Copy stays disabled until reveal enables it; copyKey checks m_revealed as well, for callers
    // that invoke it directly.
    m_copyButton->setEnabled(false);
    connect(m_copyButton, &QPushButton::clicked, this, &RecoveryKeyDisplayScreen::copyKey);
    form->addWidget(m_copyButton);
    m_confirmButton = new KitButton(KitButton::Kind::filled, column);
    m_confirmButton->setMinimumHeight(56);
    m_confirmButton->setRadius(32);
    m_confirmButton->setLetterSpacing(1.2);
    m_confirmButton->setStyleSheet(QStringLiteral("QPushButton#PrimaryButton { font-weight: 700; }"));
    m_confirmButton->setIconName(QStringLiteral("check_circle"));
    m_confirmButton->setIconSize(QSize(20, 20));
    connect(m_confirmButton, &QPushButton::clicked, this, &RecoveryKeyDisplayScreen::pressConfirm);
    form->addWidget(new GlowContainer(m_confirmButton, 32, column));
    form->addStretch();
    scroll->setWidget(holder);
    page->addWidget(scroll);
    // All visible texts are set here, so the labels stay empty until the first retranslate.
    retranslate();
}

void RecoveryKeyDisplayScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The base class handles the event first, then every text is re-read from the current
    // localization when the language switches.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void RecoveryKeyDisplayScreen::retranslate()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    // With no localization in reach, the texts are left as they are.
    if (!loc)
        return;
    m_title->setText(loc->yourRecoveryKey());
    m_description->setText(loc->recoveryKeyDescription());
    m_card->setHint(loc->tapToReveal());
    m_copyButton->setText(loc->copyToClipboard());
    m_confirmButton->setText(loc->iHaveSavedItSecurely());
}

void RecoveryKeyDisplayScreen::reveal()
{
    // Revealing is one-way: nothing in this class blurs the key again.
    m_revealed = true;
    m_card->setRevealed(true);
    m_copyButton->setEnabled(true);
}

void RecoveryKeyDisplayScreen::copyKey()
{
    if (!m_revealed)
        return;
    // The coroutine holds a QPointer so that after the await it can tell whether the screen was
    // destroyed in the meantime. The key is passed by value so that it outlives this call.
    QPointer<RecoveryKeyDisplayScreen> self(this);
    [](QPointer<RecoveryKeyDisplayScreen> screen, QString key) -> QCoro::Task<void> {
        // The snack host is looked up before the await and has its own QPointer guard.
        QPointer<SnackBarHost> snack = SnackBarHost::of(screen);
        try {
            co_await screen->m_providers.clipboard().copy(key);
        } catch (...) {
            // A copy failure shows the generic unexpected-failure text, anchored to the confirm
            // button, not the exception's own message.
            if (screen && snack)
                snack->show(AccessErrors::unexpectedFailure(), SnackBarHost::kDefaultDurationMs,
                            screen->m_confirmButton);
            co_return;
        }
        if (!screen)
            co_return;
        // Success is announced only if both the screen and the snack host still exist and a
        // localization is found.
        if (const AppLocalizations *loc = AppLocalizations::of(screen); loc && snack)
            snack->show(loc->recoveryKeyCopied(), SnackBarHost::kDefaultDurationMs, screen->m_confirmButton);
    }(self, m_key);
}

void RecoveryKeyDisplayScreen::pressConfirm()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    if (!loc)
        return;
    // While the key is unrevealed, the user is only reminded to view it first, and no dialog
    // opens.
    if (!m_revealed) {
        if (SnackBarHost *snack = SnackBarHost::of(this))
            snack->show(loc->viewRecoveryKeyFirst(), SnackBarHost::kDefaultDurationMs, m_confirmButton);
        return;
    }
    OverlayHost *overlay = OverlayHost::of(this);
    // m_completing stops a second dialog from opening while a completion is running.
    if (!overlay || m_completing)
        return;
    QPointer<RecoveryKeyDisplayScreen> self(this);
    // The two choices answer false and true. A dismissed dialog yields no answer, so only the
    // explicit saved-it choice leads to completeSetup.
    overlay->showDialog(loc->confirmRecoveryKeyTitle(), loc->confirmRecoveryKeyMessage(),
                        {{loc->showMeAgain(), false}, {loc->iHaveSavedIt(), true, true}},
                        [self](std::optional<QVariant> answer) {
                            if (self && answer && answer->toBool())
                                self->completeSetup();
                        });
}

void RecoveryKeyDisplayScreen::completeSetup()
{
    // Set before the await so that further confirmations are ignored. It is cleared only on
    // failure, so after a success confirm stays inert.
    m_completing = true;
    QPointer<RecoveryKeyDisplayScreen> self(this);
    [](QPointer<RecoveryKeyDisplayScreen> screen) -> QCoro::Task<void> {
        QPointer<SnackBarHost> snack = SnackBarHost::of(screen);
        AuthNotifier &auth = screen->m_providers.auth();
        try {
            co_await auth.completeSetup();
        } catch (...) {
            // The keychain refused the last step: the key stays shown and the user may retry.
            const QString message = AccessErrors::describe(std::current_exception());
            if (screen) {
                screen->m_completing = false;
                if (snack)
                    snack->show(message, SnackBarHost::kDefaultDurationMs, screen->m_confirmButton);
            }
        }
    }(self);
}
