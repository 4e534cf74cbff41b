#pragma once

#include "platform/LifecycleSource.h"
#include "state/AuthState.h"

#include <QObject>
#include <QTimer>

class AuthNotifier;
class AutoLockNotifier;
class Clock;
class SecretClipboard;
class SyncScheduler;

// Guards the open vault for the root view: locks it after the chosen idle time and when the
// application is hidden or paused, keeps the privacy cover over the window while it is in the
// background, and ties automatic sync to the access state. Widget-free, so tests drive it with
// a fake lifecycle source and a fake clock.
class AccessGuard : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int idleCheckIntervalMs = 15000;
        int ignoreLifecycleResetDelayMs = 3000;
        int syncAfterUnlockDelayMs = 2000;
    };

    AccessGuard(AuthNotifier &auth, AutoLockNotifier &autoLock, SecretClipboard &clipboard, LifecycleSource &lifecycle,
                const Clock &clock, SyncScheduler *sync, Timing timing, QObject *parent = nullptr);
    AccessGuard(AuthNotifier &auth, AutoLockNotifier &autoLock, SecretClipboard &clipboard, LifecycleSource &lifecycle,
                const Clock &clock, SyncScheduler *sync = nullptr, QObject *parent = nullptr)
        : AccessGuard(auth, autoLock, clipboard, lifecycle, clock, sync, Timing{}, parent)
    {
    }
    ~AccessGuard() override;

    bool privacyCover() const { return m_privacyCover; }
    qint64 lastActivityMs() const { return m_lastActivityMs; }

    // Pointer down, pointer move, hover, scroll and key presses anywhere in the application
    // count as activity; releasing a button does not.
    void watchApplicationInput();

    void markActivity();
    void checkIdle();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Automatic sync's silent sign-in: true before it starts, false after it ends.
    void onSilentAuth(bool running);

signals:
    void privacyCoverChanged(bool shown);
    // The vault left the unlocked state: nothing pushed while it was open may stay.
    void returnToFirstRoute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPrivacyCover(bool shown);
    void onAuthStateChanged(AuthState previous, AuthState next);

    bool inBackground() const;

    AuthNotifier &m_auth;
    AutoLockNotifier &m_autoLock;
    LifecycleSource &m_lifecycle;
    SecretClipboard &m_clipboard;
    const Clock &m_clock;
    SyncScheduler *m_sync;
    Timing m_timing;
    QTimer m_idleTimer;
    bool m_privacyCover = false;
    qint64 m_lastActivityMs;
    bool m_savedIgnoreLifecycle = false;
    bool m_watchingInput = false;
};
