#pragma once

#include <QWidget>

class Engine;

// The top of App's widget tree, hosted by the engine's view.
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(Engine *engine, QWidget *parent = nullptr);

private:
    Engine *m_engine;
};
