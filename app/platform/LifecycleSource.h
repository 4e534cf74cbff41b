#pragma once

#include <QMetaType>
#include <QObject>
#include <optional>

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
Q_DECLARE_METATYPE(AppLifecycleState)

// Where the application stands: in front (resumed), without focus (inactive), minimized or
// hidden, or paused by a screen lock or a suspend. state() is empty until the first report.
class LifecycleSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<AppLifecycleState> state() const { return m_state; }

signals:
    void stateChanged(AppLifecycleState state);

protected:
    void report(AppLifecycleState state)
    {
        if (m_state == state)
            return;
        m_state = state;
        emit stateChanged(state);
    }

private:
    std::optional<AppLifecycleState> m_state;
};
