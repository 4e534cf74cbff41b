#include "DrennvaleApp.h"

#include "core/DebugLog.h"
#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/home/MainScreen.h"
#include "features/onboarding/OnboardingScreen.h"
#include "features/shell/AccessGuard.h"
#include "features/shell/InitialScreen.h"
#include "l10n/LocalizationScope.h"
#include "models/TemplateRepository.h"
#include "platform/DesktopLifecycleSource.h"
#include "services/vault/DatabaseService.h"
#include "state/AppProviders.h"
#include "ui/AppFonts.h"
#include "ui/AppResources.h"
#include "ui/AppTheme.h"
#include "ui/IconButtonNames.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PageBackground.h"
#include "ui/PrivacyCover.h"
#include "ui/SnackBarHost.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTimer>
#include <QWindow>

namespace {

// The unlock's keychain reads take a few milliseconds, the key derivation after them a few
// hundred: by this time the derivation runs on its own thread.
constexpr int kPrepareMainScreenAfterMs = 30;

} // namespace

DrennvaleApp::DrennvaleApp(AppProviders &providers, QWidget *parent)
    : QWidget(parent), m_providers(providers),
      m_localization(new LocalizationScope(QLocale(QStringLiteral("en")), this)), m_navigator(new Navigator(this)),
      m_overlay(new OverlayHost(this)), m_snackBars(new SnackBarHost(this)), m_cover(new PrivacyCover(this)),
      m_guard(new AccessGuard(providers.auth(), providers.autoLockMinutes(), providers.clipboard(),
                              providers.lifecycle(), providers.clock(), providers.autoSync(), this))
{
    setObjectName(QStringLiteral("DrennvaleApp"));
    // Every pixel of the root view is painted, by itself or by the page background over it: the
    // window's own background under it would be filled for nothing on every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    AppResources::ensureRegistered();
    IconButtonNames::install(this);
    m_localization->attach(this);
    m_cover->hide();
    m_overlay->raiseAbove(m_cover);
    m_guard->watchApplicationInput();

    connect(m_guard, &AccessGuard::privacyCoverChanged, this, [this](bool shown) {
        m_cover->setVisible(shown);
        m_cover->raise();
    });
    connect(m_guard, &AccessGuard::returnToFirstRoute, this, [this] {
        m_overlay->dismissAllModals();
        m_navigator->popUntilFirst();
        // The style keys the pictures it draws for a widget by that widget's palette, which is
        // each widget's own under the style sheet: those of the open vault's screens, built
        // anew on every unlock, are never asked for again, and the cache kept up to its limit
        // (10 MB) of them. Emptied here; what the next screens draw is drawn again.
        QPixmapCache::clear();
    });
    // A change that a listener before this one has already overtaken (the guard locking an
    // unlock that ended in the background) shows nothing of its own.
    connect(&providers.auth(), &AuthNotifier::stateChanged, this, [this](AuthState, AuthState next) {
        if (next == m_providers.auth().state())
            showScreenFor(next);
    });
    connect(&providers.theme(), &ThemeNotifier::stateChanged, this, &DrennvaleApp::applyTheme);
    connect(&providers.locale(), &LocaleNotifier::stateChanged, this, &DrennvaleApp::applyLocale);

    // After the first frame, while the first keychain check is still out, the unlock screen that
    // nearly every start ends on is built in advance; the check's answer then only shows it.
    connect(this, &DrennvaleApp::firstFrameShown, this,
            [this] { QTimer::singleShot(0, this, &DrennvaleApp::prepareUnlockScreen); });
    // Once the unlock's key derivation runs, the open vault's screens are built.
    connect(&providers.auth(), &AuthNotifier::unlockStarted, this,
            [this] { QTimer::singleShot(kPrepareMainScreenAfterMs, this, &DrennvaleApp::prepareMainScreen); });
    // The template catalogue is read once per run, once the start screen is up so that it never
    // delays the window or the unlock screen; the vault list and the picker find it loaded.
    connect(this, &DrennvaleApp::startScreenShown, this, [] { QTimer::singleShot(0, &loadTemplateCatalogue); });

    // Applying the language installs the theme as well: a second pass would polish every
    // widget again for nothing.
    applyLocale(providers.locale().state());
    showScreenFor(providers.auth().state());
}

DrennvaleApp::~DrennvaleApp()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QCoro::Task<void> DrennvaleApp::loadTemplateCatalogue()
{
    // A catalogue that cannot be read leaves the vault usable: lists show initial letters and the
    // picker offers manual entry.
    try {
        co_await TemplateRepository::ensureLoaded();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("DrennvaleApp: template catalogue not loaded: ") +
                        QString::fromUtf8(error.what()));
    }
}

bool DrennvaleApp::privacyCoverShown() const
{
    return m_cover->isVisible();
}

void DrennvaleApp::showScreenFor(AuthState state)
{
    QWidget *screen = nullptr;
    switch (state) {
    case AuthState::initial:
        screen = new InitialScreen(m_providers.auth(), m_navigator);
        break;
    case AuthState::onboarding:
        screen = new OnboardingScreen(m_providers, m_navigator);
        break;
    case AuthState::firstLaunch:
        screen = new AuthScreen(m_providers, m_navigator);
        break;
    case AuthState::locked:
        screen = m_preparedUnlockScreen ? m_preparedUnlockScreen.data() : new AuthScreen(m_providers, m_navigator);
        m_preparedUnlockScreen = nullptr;
        break;
    case AuthState::showingRecoveryKey:
        screen = new RecoveryKeyDisplayScreen(m_providers, m_navigator);
        break;
    case AuthState::unlocked:
        // The store opens on the SQL worker while the tabs are built here, not after them.
        m_providers.database().openAhead();
        screen = m_preparedMainScreen ? m_preparedMainScreen.data() : new MainScreen(m_providers, m_navigator);
        m_preparedMainScreen = nullptr;
        break;
    }
    // A prepared screen that the state did not lead to is dropped.
    for (QPointer<QWidget> *prepared : {&m_preparedUnlockScreen, &m_preparedMainScreen}) {
        if (*prepared) {
            (*prepared)->deleteLater();
            *prepared = nullptr;
        }
    }
    // Made inside the localization scope so that the screen finds its texts at once.
    screen->setParent(m_navigator);
    m_firstScreen = screen;
    m_navigator->setFirstRoute(screen);
    // The first screen after the access check; one replaced before it was painted hands the
    // watch to its successor. The screen itself gets no paint event when its children cover
    // it, so the paints of the whole application are watched for it or any of its children.
    if (state != AuthState::initial && !m_startScreenPainted) {
        m_startScreen = screen;
        qApp->installEventFilter(this);
    }
    // The new screen's texts follow the scope it has just joined.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(screen, &change);
}

void DrennvaleApp::prepareUnlockScreen()
{
    if (m_preparedUnlockScreen || m_providers.auth().state() != AuthState::initial)
        return;
    prepareHidden([this] { return new AuthScreen(m_providers, m_navigator); }, m_preparedUnlockScreen);
}

void DrennvaleApp::prepareMainScreen()
{
    // While the key derivation runs on its own thread the window's thread is idle: the open
    // vault's screens are built then, and its list loads once the unlock has succeeded.
    if (m_preparedMainScreen || !m_providers.auth().unlockInProgress() ||
        m_providers.auth().state() != AuthState::locked)
        return;
    prepareHidden([this] { return new MainScreen(m_providers, m_navigator); }, m_preparedMainScreen);
    // Painted once offscreen as well: the fonts it shows are matched and their glyphs drawn now,
    // not in its first frame after the unlock, while the database's open waits for this thread.
    QPixmap offscreen(m_preparedMainScreen->size() * m_preparedMainScreen->devicePixelRatioF());
    offscreen.setDevicePixelRatio(m_preparedMainScreen->devicePixelRatioF());
    m_preparedMainScreen->render(&offscreen);
}

void DrennvaleApp::prepareHidden(const std::function<QWidget *()> &build, QPointer<QWidget> &prepared)
{
    // A hidden child of the navigator, outside its stack until the screen it stands for is due.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    prepared = build();
    prepared->hide();
    // Its controls take the focus only once it is shown; keys go on reaching the screen that is
    // up meanwhile.
    if (QWidget *focus = QApplication::focusWidget(); focus && prepared->isAncestorOf(focus)) {
        focus->clearFocus();
        if (focused)
            focused->setFocus();
    }
    // Styled and laid out at the navigator's size as well, so that showing it leaves little
    // more than painting it.
    prepared->ensurePolished();
    prepared->setGeometry(m_navigator->contentsRect());
    if (QLayout *layout = prepared->layout())
        layout->activate();
}

void DrennvaleApp::applyTheme()
{
    AppTheme::apply(m_providers.isDark());
    update();
}

void DrennvaleApp::applyLocale(const QString &code)
{
    // The notifier only holds supported codes, so the lookup cannot fail here.
    m_localization->setLocale(QLocale(code));
    // The script's own font, and the style sheet again: its letter spacing depends on the script.
    AppFonts::applyUiLanguage(QLocale(code));
    AppTheme::apply(m_providers.isDark());
    setLayoutDirection(LocalizationScope::layoutDirectionFor(QLocale(code)));
    // Every screen re-reads its texts from the scope. A widget hands a language change on to
    // each of its children, so one event at the root reaches every widget once; one sent to
    // each widget as well would reach a widget once per ancestor.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &change);
}

void DrennvaleApp::paintEvent(QPaintEvent *event)
{
    // The screen's own page background paints every pixel it covers with an opaque colour:
    // filling the same pixels here first would draw most of the window twice on every frame.
    QRegion uncovered = event->region();
    if (QWidget *screen = m_navigator->currentWidget()) {
        for (const PageBackground *page : screen->findChildren<PageBackground *>(Qt::FindDirectChildrenOnly))
            if (page->isVisible())
                uncovered -= QRect(page->mapTo(this, QPoint(0, 0)), page->size()) & m_navigator->geometry();
    }
    if (uncovered.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRegion(uncovered);
    painter.fillRect(rect(), AppTheme::current().pageBackground);
    if (AppTheme::isDark() && !m_darkBackgroundLoaded) {
        // Decoded on the first dark frame: a light window never needs it.
        m_darkBackgroundLoaded = true;
        m_darkBackground = QPixmap(QStringLiteral(":/assets/images/dark-bg.png"));
    }
    if (AppTheme::isDark() && !m_darkBackground.isNull()) {
        const QSize covered = m_darkBackground.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
        painter.drawPixmap(target, m_darkBackground);
    }
}

void DrennvaleApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_navigator->setGeometry(rect());
    m_cover->setGeometry(rect());
    m_cover->raise();
}

void DrennvaleApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (auto *desktop = qobject_cast<DesktopLifecycleSource *>(&m_providers.lifecycle()))
        desktop->setWindow(window()->windowHandle());
}

bool DrennvaleApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && m_startScreen && !m_startScreenPainted) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == m_startScreen || m_startScreen->isAncestorOf(widget))) {
            m_startScreenPainted = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, &DrennvaleApp::startScreenShown);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DrennvaleApp::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !m_firstFrameDone) {
        m_firstFrameDone = true;
        QTimer::singleShot(0, this, &DrennvaleApp::firstFrameShown);
    }
    return handled;
}
