#include "platform/DesktopLifecycleSource.h"

#include <QDBusConnection>
#include <QGuiApplication>

DesktopLifecycleSource::DesktopLifecycleSource(QObject *parent) : LifecycleSource(parent)
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &DesktopLifecycleSource::update);
}

void DesktopLifecycleSource::watchDesktopSignals()
{
    if (m_watching)
        return;
    m_watching = true;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const QString &service :
             {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
            const QString path = service == QLatin1String("org.gnome.ScreenSaver")
                                     ? QStringLiteral("/org/gnome/ScreenSaver")
                                     : QStringLiteral("/org/freedesktop/ScreenSaver");
            session.connect(QString(), path, service, QStringLiteral("ActiveChanged"), this,
                            SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected())
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
}

void DesktopLifecycleSource::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (window) {
        connect(window, &QWindow::windowStateChanged, this, &DesktopLifecycleSource::update);
        connect(window, &QWindow::visibleChanged, this, &DesktopLifecycleSource::update);
    }
    m_windowShown = window && window->isVisible();
    update();
}

void DesktopLifecycleSource::onScreenSaverActiveChanged(bool active)
{
    m_screenLocked = active;
    update();
}

void DesktopLifecycleSource::onPrepareForSleep(bool sleeping)
{
    m_sleeping = sleeping;
    update();
}

void DesktopLifecycleSource::update()
{
    if (m_screenLocked || m_sleeping) {
        report(AppLifecycleState::paused);
        return;
    }
    if (m_window && m_window->isVisible())
        m_windowShown = true;
    // A window on its way to the screen is not visible yet, and not hidden either: counting it
    // as hidden would put the privacy cover up for a moment at every start.
    if (m_window && m_windowShown && (!m_window->isVisible() || (m_window->windowStates() & Qt::WindowMinimized))) {
        report(AppLifecycleState::hidden);
        return;
    }
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive:
        report(AppLifecycleState::resumed);
        break;
    case Qt::ApplicationHidden:
        report(AppLifecycleState::hidden);
        break;
    case Qt::ApplicationSuspended:
        report(AppLifecycleState::paused);
        break;
    case Qt::ApplicationInactive:
        report(AppLifecycleState::inactive);
        break;
    }
}
