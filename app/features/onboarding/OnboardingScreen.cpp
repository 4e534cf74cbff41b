/*
 * Builds the onboarding page: a language button and skip at the top, then a stack of scrollable
 * pages, each with an animation or placeholder, a title and a subtitle. Below them come the create
 * button on the last page, and the dots with a next button. Pages turn by the next button, by a
 * sideways drag of at least kDragDistance pixels, or by goToPage, and all go through the stack,
 * whose currentChanged runs onPageChanged to update the buttons and dots. Skip and create both run
 * finishOnboarding, which saves the device language unless the user picked one, then asks auth to
 * show the setup.
 */
#include "features/onboarding/OnboardingScreen.h"

#include "features/auth/AccessErrors.h"
#include "features/onboarding/DotIndicators.h"
#include "l10n/AppLocalizations.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/ColumnScrollContent.h"
#include "ui/GlowContainer.h"
#include "ui/KitButton.h"
#include "ui/LanguageButton.h"
#include "ui/LottieView.h"
#include "ui/MaterialIcon.h"
#include "ui/MirroredIcon.h"
#include "ui/PageBackground.h"
#include "ui/SnackBarHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// How far, in pixels, a held mouse must move sideways before the drag turns one page.
constexpr int kDragDistance = 60;
// The page's picture: its side, and the least it shrinks to when the text needs the room.
constexpr int kPictureSide = 188;
constexpr int kPictureMinimum = 112;

// Page indices start at 0 and asset names at 1: index 0 gives onboarding_1.json.
QString animationAsset(int index)
{
    return QStringLiteral(":/assets/animations/onboarding_%1.json").arg(index + 1);
}

// The icon circle that stands in for a missing animation.
class AnimationPlaceholder : public QWidget {
public:
    AnimationPlaceholder(const QString &icon, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        // Like the animation it stands in for, it gives way on a short page.
        setMinimumSize(kPictureSide, kPictureMinimum);
        setMaximumSize(kPictureSide, kPictureSide);
    }
    QSize sizeHint() const override { return {kPictureSide, kPictureSide}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The circle fits the smaller side, inset by 1 pixel so the 2-pixel pen is not clipped at
        // the edge.
        const qreal side = qMin(width(), height());
        const QRectF circle((width() - side) / 2 + 1, (height() - side) / 2 + 1, side - 2, side - 2);
        painter.setPen(QPen(AppTheme::withAlpha(AppTheme::primary, 0.3), 2));
        painter.setBrush(AppTheme::withAlpha(AppTheme::primary, 0.1));
        painter.drawEllipse(circle);
        // The icon scales with the circle: 80 pixels at the full 188 side; at the 112 minimum, 112
        // × 80 / 188 ≈ 47.6, cut to 47.
        const int icon = int(side * 80 / kPictureSide);
        painter.drawPixmap(QPointF(circle.center().x() - icon / 2.0, circle.center().y() - icon / 2.0),
                           MaterialIcon::pixmap(m_icon, icon, AppTheme::primary, devicePixelRatioF()));
    }

private:
    QString m_icon;
};

} // namespace

// Matched by substring of the path; any other path, the fourth page's asset included, gets the
// fingerprint icon.
QString OnboardingScreen::iconForPage(const QString &assetPath)
{
    if (assetPath.contains(QLatin1String("onboarding_1")))
        return QStringLiteral("lock_outline");
    if (assetPath.contains(QLatin1String("onboarding_2")))
        return QStringLiteral("cloud_queue");
    if (assetPath.contains(QLatin1String("onboarding_3")))
        return QStringLiteral("touch_app");
    return QStringLiteral("fingerprint");
}

OnboardingScreen::OnboardingScreen(AppProviders &providers, QWidget *parent) : QWidget(parent), m_providers(providers)
{
    setObjectName(QStringLiteral("OnboardingScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new PageBackground(false, this);
    outer->addWidget(background);
    auto *page = new QVBoxLayout(background);
    page->setContentsMargins(16, 12, 16, 24);

    auto *top = new QHBoxLayout;
    m_language = new LanguageButton(background);
    // The button follows the stored locale now and on every later change, which also puts it back
    // after a failed save in chooseLanguage.
    m_language->setCurrentCode(providers.locale().state());
    connect(m_language, &LanguageButton::languageChosen, this, &OnboardingScreen::chooseLanguage);
    connect(&providers.locale(), &LocaleNotifier::stateChanged, m_language, &LanguageButton::setCurrentCode);
    top->addWidget(m_language);
    top->addStretch();
    m_skip = new KitButton(KitButton::Kind::text, background);
    // The returned task is dropped and runs on by itself; m_finishing keeps a second click, here
    // or on create, from starting another.
    connect(m_skip, &QPushButton::clicked, this, [this] { finishOnboarding(); });
    top->addWidget(m_skip);
    page->addLayout(top);

    m_pages = new QStackedWidget(background);
    // Each makePage call fills m_titles[i] and m_subtitles[i], which retranslate needs before it
    // runs at the end of the constructor.
    for (int i = 0; i < kPageCount; ++i)
        m_pages->addWidget(makePage(i));
    connect(m_pages, &QStackedWidget::currentChanged, this, &OnboardingScreen::onPageChanged);
    page->addWidget(m_pages, 1);

    m_create = new KitButton(KitButton::Kind::filled, background);
    m_create->setMinimumHeight(56);
    m_create->setStyleSheet(QStringLiteral("QPushButton#PrimaryButton { font-weight: 700; }"));
    connect(m_create, &QPushButton::clicked, this, [this] { finishOnboarding(); });
    // Full width: the row spans the page inside its margins. The glowing box lies straight on
    // the page, so that its glow (a sibling under it) is not cut square by a narrower row.
    m_createRow = new GlowContainer(m_create, 16, background);
    page->addWidget(m_createRow);
    // Zero height until onPageChanged gives it 12 pixels on the last page.
    m_createGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    page->addSpacerItem(m_createGap);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_dots = new DotIndicators(kPageCount, background);
    // The dots never get narrower than their drawing needs.
    m_dots->setMinimumWidth(m_dots->sizeHint().width());
    bottom->addWidget(m_dots, 0, Qt::AlignVCenter);
    // The holder takes the same stretch as the one before the dots, so the dots stay centred and
    // the next button sits at the trailing edge; the holder keeps its share when the button is
    // hidden, so the dots stay in place on the last page.
    auto *nextHolder = new QWidget(background);
    auto *nextLine = new QHBoxLayout(nextHolder);
    nextLine->setContentsMargins(0, 0, 0, 0);
    nextLine->addStretch();
    m_next = new KitButton(KitButton::Kind::text, nextHolder);
    m_next->setIconTrailing(true);
    m_next->setIconSize(QSize(18, 18));
    connect(m_next, &QPushButton::clicked, this, &OnboardingScreen::goToNextPage);
    nextLine->addWidget(m_next);
    bottom->addWidget(nextHolder, 1);
    page->addLayout(bottom);
    // The stack is connected only after its pages are added, so the first page's state is applied
    // here directly.
    onPageChanged(0);
    retranslate();
}

QWidget *OnboardingScreen::makePage(int index)
{
    // Each page scrolls vertically only; the column inside is at most 520 pixels wide and centred
    // by the stretches on both sides.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new ColumnScrollContent;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(24, 0, 24, 0);
    auto *inner = new QWidget(content);
    inner->setMaximumWidth(520);
    content->setColumn(inner);
    centre->addStretch();
    centre->addWidget(inner, 1);
    centre->addStretch();
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretches above and below centre the picture and texts vertically when the page has room
    // to spare.
    column->addStretch();
    const QString asset = animationAsset(index);
    auto *animation = new LottieView(QSize(kPictureSide, kPictureSide), inner);
    animation->allowShrinkingTo(kPictureMinimum);
    // An animation that fails to load is replaced by the icon placeholder, which has the same size
    // limits.
    if (animation->load(asset)) {
        column->addWidget(animation, 0, Qt::AlignHCenter);
    } else {
        // Deleted before the placeholder goes in, so the failed view takes no room in the column.
        delete animation;
        column->addWidget(new AnimationPlaceholder(iconForPage(asset), inner), 0, Qt::AlignHCenter);
    }
    // The gap under the picture gives way first when a script's tall lines need the room (Urdu
    // at the smallest window), so that the text is not pushed below the fold.
    column->addSpacerItem(new QSpacerItem(0, 48, QSizePolicy::Minimum, QSizePolicy::Preferred));
    m_titles[index] = new QLabel(inner);
    m_titles[index]->setWordWrap(true);
    m_titles[index]->setAlignment(Qt::AlignCenter);
    m_titles[index]->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700;"));
    column->addWidget(m_titles[index]);
    column->addSpacing(16);
    m_subtitles[index] = new QLabel(inner);
    m_subtitles[index]->setWordWrap(true);
    m_subtitles[index]->setAlignment(Qt::AlignCenter);
    m_subtitles[index]->setProperty("role", QStringLiteral("secondary"));
    m_subtitles[index]->setStyleSheet(QStringLiteral("font-size: 15px;"));
    column->addWidget(m_subtitles[index]);
    column->addStretch();
    scroll->setWidget(content);
    return scroll;
}

// A layout direction change retranslates too, since the next arrow's icon is chosen by direction.
void OnboardingScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::LayoutDirectionChange)
        retranslate();
}

void OnboardingScreen::retranslate()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    // With no localizations found, the texts are left as they are.
    if (!loc)
        return;
    // Both arrays hold one entry per page, in page order, so they must match kPageCount.
    const QString titles[kPageCount] = {loc->onboardingTitle1(), loc->onboardingTitle2(), loc->onboardingTitle3(),
                                        loc->onboardingTitle4()};
    const QString subtitles[kPageCount] = {loc->onboardingSubtitle1(), loc->onboardingSubtitle2(),
                                           loc->onboardingSubtitle3(), loc->onboardingSubtitle4()};
    for (int i = 0; i < kPageCount; ++i) {
        m_titles[i]->setText(titles[i]);
        m_subtitles[i]->setText(subtitles[i]);
    }
    m_language->setToolTip(loc->language());
    m_skip->setText(loc->skip());
    m_create->setText(loc->createMyVault());
    m_next->setText(loc->next());
    m_next->setIconName(MirroredIcon::name(QStringLiteral("arrow_forward"), this));
}

void OnboardingScreen::onPageChanged(int page)
{
    m_currentPage = page;
    // Only the last page shows the create button with its 12-pixel gap; every other page shows the
    // next button instead.
    const bool last = page == kPageCount - 1;
    m_createRow->setVisible(last);
    m_createGap->changeSize(0, last ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // changeSize alone does not relayout, so the background's layout is invalidated to apply the
    // new gap.
    if (QLayout *layout = m_createRow->parentWidget()->layout())
        layout->invalidate();
    m_next->setVisible(!last);
    m_dots->setCurrent(page);
}

void OnboardingScreen::goToNextPage()
{
    // On the last page this asks for page kPageCount, which goToPage ignores.
    goToPage(m_currentPage + 1);
}

void OnboardingScreen::goToPage(int page)
{
    // Out-of-range requests, such as a drag back from the first page, do nothing.
    if (page < 0 || page >= kPageCount)
        return;
    m_pages->setCurrentIndex(page);
}

void OnboardingScreen::mousePressEvent(QMouseEvent *event)
{
    // Remembered for mouseMoveEvent; cleared on release or after a turn.
    m_dragStart = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void OnboardingScreen::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return;
    // Right to left the sign flips, so a drag toward the reading start always means next. Left to
    // right, a press at x = 200 moved to x = 130 gives dx = -70, which reaches 60 and turns to the
    // next page; the same move right to left gives +70, the previous page.
    int dx = event->position().toPoint().x() - m_dragStart->x();
    if (layoutDirection() == Qt::RightToLeft)
        dx = -dx;
    if (qAbs(dx) < kDragDistance)
        return;
    // Cleared before turning, so one drag turns only one page however far it goes.
    m_dragStart.reset();
    goToPage(m_currentPage + (dx < 0 ? 1 : -1));
}

void OnboardingScreen::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragStart.reset();
    QWidget::mouseReleaseEvent(event);
}

void OnboardingScreen::chooseLanguage(const QString &code)
{
    // Picking the language already stored saves nothing and leaves m_languageChosen as it is.
    if (code == m_providers.locale().state())
        return;
    QPointer<OnboardingScreen> self(this);
    // The screen and code are coroutine parameters, not captures, so they live in the coroutine
    // frame after the temporary lambda is gone. The task is dropped and runs on by itself; the
    // QPointer tells whether the screen still exists.
    [](QPointer<OnboardingScreen> screen, QString chosen) -> QCoro::Task<void> {
        QPointer<SnackBarHost> snack = SnackBarHost::of(screen);
        try {
            co_await screen->m_providers.locale().setLocale(chosen);
        } catch (...) {
            // On failure the button goes back to the stored language and an error shows;
            // m_languageChosen stays false, so finishing still applies the device language.
            if (screen)
                screen->m_language->setCurrentCode(screen->m_providers.locale().state());
            if (snack)
                snack->show(AccessErrors::settingNotSaved());
            co_return;
        }
        // Set only after a successful save, so finishOnboarding keeps this choice.
        if (screen)
            screen->m_languageChosen = true;
    }(self, code);
}

QCoro::Task<void> OnboardingScreen::finishOnboarding()
{
    // Repeated clicks while the language is being saved are ignored.
    if (m_finishing)
        co_return;
    m_finishing = true;
    QPointer<OnboardingScreen> self(this);
    // The snack bar host and auth are taken before the wait, since the screen may be destroyed
    // during it.
    QPointer<SnackBarHost> snack = SnackBarHost::of(this);
    AuthNotifier &auth = m_providers.auth();
    // With no language chosen, the device language is saved; a failure only shows an error, and
    // setup opens anyway.
    if (!m_languageChosen) {
        LocaleNotifier &locale = m_providers.locale();
        try {
            co_await locale.setLocale(locale.getDeviceLocale());
        } catch (...) {
            // The language stays what is shown; it is asked again at the next start.
            if (snack)
                snack->show(AccessErrors::settingNotSaved());
        }
    }
    // If the screen was destroyed during the wait, setup is not opened from here.
    if (!self)
        co_return;
    m_finishing = false;
    auth.showSetup();
}
