#pragma once

#include <QObject>

// A counter that parts raise after changing items behind the vault list's back; the list
// reloads on every change.
class RefreshCounter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int state() const { return m_state; }
    void increment() { emit stateChanged(++m_state); }

signals:
    void stateChanged(int value);

private:
    int m_state = 0;
};
