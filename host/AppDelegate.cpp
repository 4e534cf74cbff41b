#include "AppDelegate.h"

#include "MainWindow.h"

#include "engine/Engine.h"

#include <QApplication>
#include <QMessageBox>

AppDelegate::AppDelegate(MainWindow *window, QObject *parent) : QObject(parent), m_window(window) {}

void AppDelegate::applicationDidFinishLaunching()
{
    Engine *engine = m_window ? m_window->engine() : nullptr;
    if (!engine)
        return;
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
