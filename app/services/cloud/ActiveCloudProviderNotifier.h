#pragma once

#include "core/CloudProvider.h"

#include <QObject>
#include <optional>

class PreferencesStore;

// Which cloud store is active: at most one. Kept in the preferences under
// "active_cloud_provider" as the member's name; the key is absent when none is active.
class ActiveCloudProviderNotifier : public QObject {
    Q_OBJECT

public:
    static const QString kPreferenceKey;

    // Starts with no store and loads the saved choice right after the current event.
    explicit ActiveCloudProviderNotifier(PreferencesStore &preferences, QObject *parent = nullptr);

    std::optional<CloudProvider> state() const { return m_state; }
    // Sets the state at once (listeners are told), then stores the choice; throws
    // PreferencesError when it cannot be stored.
    void select(std::optional<CloudProvider> provider);

    // The stored choice, read from the preferences each time (automatic sync reads this, not
    // the state).
    static std::optional<CloudProvider> loadSaved(const PreferencesStore &preferences);

signals:
    void stateChanged();

private:
    PreferencesStore &m_preferences;
    std::optional<CloudProvider> m_state;
    // A choice made before the saved one was loaded is not overwritten by it.
    bool m_selected = false;
};
