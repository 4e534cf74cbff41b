#include "AppDelegate.h"
#include "FirstFrame.h"
#include "MainWindow.h"

// The host's start-up as the program does it, ending at the unlock screen's first frame.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("drennvale"));
    QApplication::setOrganizationName(QStringLiteral("drennvale"));
    FirstFrame done(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("AuthScreen"));
    MainWindow window;
    AppDelegate delegate(&window);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
