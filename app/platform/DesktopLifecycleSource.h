#pragma once

#include "platform/LifecycleSource.h"

#include <QPointer>
#include <QWindow>

// The desktop's lifecycle: the application state from Qt, the main window being minimized or
// hidden, and the screen saver (freedesktop and GNOME "ActiveChanged") and logind
// ("PrepareForSleep") over D-Bus for the paused state, once watchDesktopSignals() was called.
class DesktopLifecycleSource final : public LifecycleSource {
    Q_OBJECT
public:
    explicit DesktopLifecycleSource(QObject *parent = nullptr);

    // The window whose minimizing or hiding counts as hidden; may be set once it exists.
    void setWindow(QWindow *window);
    // Subscribes to the screen saver and logind signals (once). Joining two buses costs a few
    // milliseconds, so the program does it once its first screen is up: no vault can be open
    // before that.
    void watchDesktopSignals();

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onPrepareForSleep(bool sleeping);

private:
    void update();

    QPointer<QWindow> m_window;
    bool m_windowShown = false; // the window has been on screen since it was set
    bool m_screenLocked = false;
    bool m_sleeping = false;
    bool m_watching = false;
};
