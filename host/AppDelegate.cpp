/*
 * Completes the launch: opens the iCloud backup and deep-link channels on the engine's messenger,
 * then runs the engine and shows the window. If the engine fails, it shows an error box that does
 * not block, and closing that box exits with status 1. Later URLs bring the window forward and go
 * to the deep-link channel.
 */
#include "AppDelegate.h"

#include "ICloudBackupChannel.h"
#include "MainWindow.h"

#include "engine/Engine.h"
#include "engine/MethodChannel.h"

#include <QApplication>
#include <QMessageBox>

AppDelegate::AppDelegate(MainWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    Engine *engine = m_window ? m_window->engine() : nullptr;
    // With no window or no engine, no channel is opened and the window stays hidden.
    if (!engine)
        return;
    setupICloudChannel(engine->messenger());
    m_deepLinkChannel = std::make_unique<MethodChannel>(engine->messenger(), QLatin1String(kDeepLinkChannel));
    if (!engine->run()) {
        const QString reason = engine->errorString();
        qCritical("Drennvale: App could not be loaded: %s", qPrintable(reason));
        // Not exec(): the box must not hold a nested loop before the main one runs.
        auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Drennvale"),
                                    QStringLiteral("Drennvale could not start: %1").arg(reason));
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
        box->open();
        return;
    }
    m_window->show();
}

void AppDelegate::setupICloudChannel(BinaryMessenger *messenger)
{
    m_iCloudChannel = std::make_unique<ICloudBackupChannel>(messenger);
}

void AppDelegate::openUrl(const QString &url)
{
    if (m_window)
        m_window->activate();
    // The URL is dropped when it is empty, or when the launch stopped before the channel was made.
    // The window is still brought forward.
    if (!url.isEmpty() && m_deepLinkChannel)
        m_deepLinkChannel->invokeMethod(QStringLiteral("openUrl"), url);
}
