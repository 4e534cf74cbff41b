#pragma once

#include <QMainWindow>

class Engine;

// The one main window: it hosts the engine's view and registers the plug-ins with it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    Engine *engine() const { return m_engine; }

private:
    Engine *m_engine;
};
