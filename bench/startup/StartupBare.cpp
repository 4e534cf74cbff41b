#include "FirstFrame.h"

#include <QLabel>
#include <QMainWindow>

// A bare Qt Widgets window started the same way, ending at its first frame.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    FirstFrame done(QStringLiteral("BareContent"));
    QMainWindow window;
    window.resize(1100, 760);
    auto *content = new QLabel(QStringLiteral("Drennvale"));
    content->setObjectName(QStringLiteral("BareContent"));
    window.setCentralWidget(content);
    window.show();
    return QApplication::exec();
}
