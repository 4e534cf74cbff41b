#include "MainWindow.h"

#include "GeneratedPluginRegistrant.h"
#include "WindowPlacement.h"

#include "engine/Engine.h"
#include "engine/EngineView.h"

#include <QCloseEvent>
#include <QSettings>

namespace {
// Window placement is the host's own; it stays out of App's preferences file.
QString windowSettingsPath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("drennvale"), QStringLiteral("window"))
        .fileName();
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_engine(new Engine(this))
{
    setWindowTitle(QStringLiteral("Drennvale"));
    setMinimumSize(420, 560);
    setCentralWidget(m_engine->view());
    // After the view is in, so that installing it changes nothing of the placement.
    WindowPlacement::restore(this, WindowPlacement::loadRecord(windowSettingsPath()), QSize(1100, 760));
    RegisterGeneratedPlugins(m_engine->registry());
}

MainWindow::~MainWindow() = default;

void MainWindow::activate()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveGeometryForNextRun();
    QMainWindow::closeEvent(event);
}

void MainWindow::saveGeometryForNextRun() const
{
    (void)WindowPlacement::saveRecord(windowSettingsPath(), saveGeometry());
}
