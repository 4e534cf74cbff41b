#pragma once

#include <QPointer>
#include <QWidget>

// The widget that hosts App's root view and fills the main window.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget *parent = nullptr);

    // Takes ownership; a previous root view is deleted.
    void setRootView(QWidget *root);
    QWidget *rootView() const { return m_root; }

signals:
    void rootViewChanged(QWidget *root);

private:
    QPointer<QWidget> m_root;
};
