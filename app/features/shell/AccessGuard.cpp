/*
 * Locks the vault after an idle period or when the application goes to the background, shows a
 * privacy cover while it is backgrounded, and starts or stops sync with the unlock state. Activity
 * is recorded by the application-wide event filter or by direct calls to markActivity, and a
 * repeating timer calls checkIdle, which compares monotonic time since that activity with the
 * auto-lock minutes. Lifecycle and auth changes arrive as signals. The auth notifier's
 * ignoreLifecycle flag, set around silent sign-in and cleared after a resume, holds back
 * background locking and the cover.
 */
#include "features/shell/AccessGuard.h"

#include "platform/Clock.h"
#include "services/items/SecretClipboard.h"
#include "services/sync/SyncScheduler.h"
#include "state/AuthNotifier.h"
#include "state/AutoLockNotifier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

AccessGuard::AccessGuard(AuthNotifier &auth, AutoLockNotifier &autoLock, SecretClipboard &clipboard,
                         LifecycleSource &lifecycle, const Clock &clock, SyncScheduler *sync, Timing timing,
                         QObject *parent)
    : QObject(parent), m_auth(auth), m_autoLock(autoLock), m_lifecycle(lifecycle), m_clipboard(clipboard),
      m_clock(clock), m_sync(sync), m_timing(timing), m_lastActivityMs(clock.monotonicMs())
{
    connect(&lifecycle, &LifecycleSource::stateChanged, this, &AccessGuard::didChangeAppLifecycleState);
    m_idleTimer.setInterval(m_timing.idleCheckIntervalMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &AccessGuard::checkIdle);
    // The timer runs for the guard's whole life, and checkIdle skips on its own when locking
    // cannot apply. A lock can land up to one interval late: with 5 minutes and the default 15000
    // ms, it comes between 300 and 315 s after the last activity.
    m_idleTimer.start();
    if (m_sync) {
        QPointer<AccessGuard> self(this);
        // The scheduler keeps this callback and may call it after the guard is gone, so the
        // QPointer turns such calls into no-ops; the destructor also clears it.
        m_sync->setOnSilentAuth([self](bool running) {
            if (self)
                self->onSilentAuth(running);
        });
    }
    connect(&m_auth, &AuthNotifier::stateChanged, this, &AccessGuard::onAuthStateChanged);
}

AccessGuard::~AccessGuard()
{
    if (m_watchingInput && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (m_sync)
        m_sync->setOnSilentAuth({});
}

void AccessGuard::watchApplicationInput()
{
    if (m_watchingInput || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_watchingInput = true;
}

bool AccessGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        markActivity();
        break;
    default:
        break;
    }
    // The base result is returned, so input is only observed and never consumed.
    return QObject::eventFilter(watched, event);
}

void AccessGuard::markActivity()
{
    m_lastActivityMs = m_clock.monotonicMs();
}

void AccessGuard::checkIdle()
{
    const int minutes = m_autoLock.state();
    if (minutes <= 0)
        return;
    if (m_auth.state() != AuthState::unlocked)
        return;
    // The product is computed in qint64 so large minute values cannot overflow int; 30 minutes
    // gives 1,800,000 ms.
    if (m_clock.monotonicMs() - m_lastActivityMs < qint64(minutes) * 60 * 1000)
        return;
    if (m_auth.ignoreLifecycle)
        return;
    // The clipboard may hold a copied secret; it goes first, without waiting for it.
    m_clipboard.clear();
    m_auth.lock();
}

void AccessGuard::didChangeAppLifecycleState(AppLifecycleState state)
{
    const bool background = state == AppLifecycleState::paused || state == AppLifecycleState::hidden;
    if (!m_auth.ignoreLifecycle)
        setPrivacyCover(background);
    if (state == AppLifecycleState::resumed) {
        markActivity();
        setPrivacyCover(false);
        if (m_auth.ignoreLifecycle) {
            QPointer<AuthNotifier> auth(&m_auth);
            // The timer's context is this guard, so it is dropped if the guard ends first, and the
            // QPointer covers a notifier that ends first.
            QTimer::singleShot(m_timing.ignoreLifecycleResetDelayMs, this, [auth] {
                if (auth)
                    auth->resetIgnoreLifecycle();
            });
        }
    }
    // Only an unlocked vault is locked here; an unlock that finishes later in the background is
    // caught in onAuthStateChanged.
    if (background && !m_auth.ignoreLifecycle && m_auth.state() == AuthState::unlocked)
        m_auth.lock();
}

bool AccessGuard::inBackground() const
{
    const auto state = m_lifecycle.state();
    // While the source has reported no state yet, the application counts as in the foreground.
    return state && (*state == AppLifecycleState::paused || *state == AppLifecycleState::hidden);
}

void AccessGuard::onSilentAuth(bool running)
{
    if (running) {
        // The earlier value is saved so that a flag that was already set stays set after the
        // sign-in ends.
        m_savedIgnoreLifecycle = m_auth.ignoreLifecycle;
        m_auth.ignoreLifecycle = true;
    } else if (!m_savedIgnoreLifecycle) {
        m_auth.ignoreLifecycle = false;
    }
}

void AccessGuard::setPrivacyCover(bool shown)
{
    // privacyCoverChanged is emitted only on a real change.
    if (m_privacyCover == shown)
        return;
    m_privacyCover = shown;
    emit privacyCoverChanged(shown);
}

void AccessGuard::onAuthStateChanged(AuthState previous, AuthState next)
{
    // An unlock that was still deriving or prompting when the window went away or the screen
    // locked ends in the background: the lock that the lifecycle change could not make then
    // is made now. The listeners after this one see the lock's own change next.
    if (next == AuthState::unlocked && previous != AuthState::unlocked && inBackground() && !m_auth.ignoreLifecycle) {
        m_auth.lock();
        return;
    }
    if (m_sync) {
        // Sync is scheduled only on the step into unlocked and cancelled in any other state; an
        // unlocked-to-unlocked change does neither.
        if (next == AuthState::unlocked && previous != AuthState::unlocked)
            m_sync->schedule(m_timing.syncAfterUnlockDelayMs);
        else if (next != AuthState::unlocked)
            m_sync->cancel();
    }
    if (previous == AuthState::unlocked && next != AuthState::unlocked)
        emit returnToFirstRoute();
}
