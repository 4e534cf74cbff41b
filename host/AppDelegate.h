#pragma once

#include <QObject>

class MainWindow;

// Finishes the launch: opens the host's own channels, then lets the engine run App.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(MainWindow *window, QObject *parent = nullptr);

    void applicationDidFinishLaunching();

private:
    MainWindow *m_window;
};
