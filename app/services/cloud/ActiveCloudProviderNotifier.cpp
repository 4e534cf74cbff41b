/*
 * Keeps the active cloud store in memory and in the preferences. The saved choice is loaded by a
 * queued call after construction unless select() ran first, and select() updates the state and
 * tells listeners before it writes the preference.
 */
#include "services/cloud/ActiveCloudProviderNotifier.h"

#include "platform/PreferencesStore.h"

const QString ActiveCloudProviderNotifier::kPreferenceKey = QStringLiteral("active_cloud_provider");

ActiveCloudProviderNotifier::ActiveCloudProviderNotifier(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
    // Queued with this object as context, so it runs after the current event and is dropped if the
    // object is destroyed before then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_selected)
                return;
            m_state = loadSaved(m_preferences);
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void ActiveCloudProviderNotifier::select(std::optional<CloudProvider> provider)
{
    m_selected = true;
    m_state = provider;
    emit stateChanged();
    if (provider)
        m_preferences.setString(kPreferenceKey, CloudProviders::storedName(*provider));
    else
        m_preferences.remove(kPreferenceKey);
}

std::optional<CloudProvider> ActiveCloudProviderNotifier::loadSaved(const PreferencesStore &preferences)
{
    const auto stored = preferences.getString(kPreferenceKey);
    if (!stored)
        return std::nullopt;
    return CloudProviders::fromStoredName(*stored);
}
