#include "AppDelegate.h"
#include "MainWindow.h"
#include "ProcessHardening.h"
#include "SingleInstance.h"

#include <QApplication>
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
