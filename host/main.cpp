#include "AppDelegate.h"
#include "MainWindow.h"
#include "ProcessHardening.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Before anything of the vault can reach memory.
    if (!disableCoreDumps())
        qWarning("Drennvale: core dumps could not be turned off");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("drennvale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Drennvale"));
    QApplication::setOrganizationName(QStringLiteral("drennvale"));
    QApplication::setDesktopFileName(QStringLiteral("com.drennvale.app"));
    // The icon that the .desktop file names, built into the program, so that the window shows it
    // from build/ as well as from an installed tree.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/drennvale/com.drennvale.app.svg")));

    const QString url = SingleInstance::urlArgument(QApplication::arguments());
    SingleInstance instance;
    if (instance.forwardToRunningInstance(url))
        return 0;
    if (!instance.listen())
        qWarning("Drennvale: could not open %s; a second start will open a second window",
                 qPrintable(instance.socketPath()));

    MainWindow window;
    AppDelegate delegate(&window);
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &AppDelegate::openUrl);
    delegate.applicationDidFinishLaunching();
    if (!url.isEmpty())
        QTimer::singleShot(0, &delegate, [&delegate, url] { delegate.openUrl(url); });
    return QApplication::exec();
}
