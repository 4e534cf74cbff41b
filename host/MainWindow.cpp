#include "MainWindow.h"

#include "GeneratedPluginRegistrant.h"

#include "engine/Engine.h"
#include "engine/EngineView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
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
    resize(1100, 760);
    restoreSavedGeometry();
    // Installing the engine's view must not change the frame chosen above.
    const QRect frame = geometry();
    setCentralWidget(m_engine->view());
    setGeometry(frame);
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

void MainWindow::restoreSavedGeometry()
{
    const QByteArray saved = windowSettings().value(QLatin1String(kGeometryKey)).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved))
        return;
    // A frame saved on a screen that is gone would open the window out of sight.
    const QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        resize(1100, 760);
}

void MainWindow::saveGeometryForNextRun() const
{
    QSettings settings = windowSettings();
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    settings.sync();
}
