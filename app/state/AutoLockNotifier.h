#pragma once

#include <QObject>

class PreferencesStore;

// Minutes of inactivity before the vault locks itself; 0 means never.
class AutoLockNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMinutes = 5;

    explicit AutoLockNotifier(PreferencesStore &preferences, QObject *parent = nullptr);

    int state() const { return m_state; }
    // Takes the value at once; a failed write is ignored.
    void setMinutes(int minutes);

signals:
    void stateChanged(int minutes);

private:
    void setState(int minutes);

    PreferencesStore &m_preferences;
    int m_state = kDefaultMinutes;
};
