#pragma once

#include <QMainWindow>

class Engine;

// The one main window: it hosts the engine's view, registers the plug-ins with it and keeps its
// size and position between runs.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    Engine *engine() const { return m_engine; }
    // Brings the window to the front, also from the minimized state.
    void activate();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void saveGeometryForNextRun() const;

    Engine *m_engine;
};
