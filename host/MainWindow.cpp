#include "MainWindow.h"

#include "GeneratedPluginRegistrant.h"
#include "WindowPlacement.h"

#include "engine/Engine.h"
#include "engine/EngineView.h"

#include <QCloseEvent>
#include <QSettings>

namespace {
constexpr auto kGeometryKey = "window/geometry";

// Window placement is the host's own; it stays out of App's preferences file.
QSettings windowSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("drennvale"), QStringLiteral("window"));
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_engine(new Engine(this))
{
    setWindowTitle(QStringLiteral("Drennvale"));
    setMinimumSize(420, 560);
    setCentralWidget(m_engine->view());
    // After the view is in, so that installing it changes nothing of the placement.
    WindowPlacement::restore(this, windowSettings().value(QLatin1String(kGeometryKey)).toByteArray(), QSize(1100, 760));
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
    QSettings settings = windowSettings();
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.sync();
}
