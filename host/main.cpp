#include "AppDelegate.h"
#include "MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("drennvale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Drennvale"));
    QApplication::setOrganizationName(QStringLiteral("drennvale"));
    QApplication::setDesktopFileName(QStringLiteral("com.drennvale.app"));

    MainWindow window;
    AppDelegate delegate(&window);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
