#include "MainWindow.h"

#include "GeneratedPluginRegistrant.h"

#include "engine/Engine.h"
#include "engine/EngineView.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_engine(new Engine(this))
{
    setWindowTitle(QStringLiteral("Drennvale"));
    setMinimumSize(420, 560);
    resize(1100, 760);
    setCentralWidget(m_engine->view());
    RegisterGeneratedPlugins(m_engine->registry());
}

MainWindow::~MainWindow() = default;
