#pragma once

#include "services/cloud/SilentStoreChooser.h"

class GoogleDriveService;
class ICloudSyncService;
class OneDriveService;
class PreferencesStore;

// The stored active store (the preference, not the notifier's state) when it is usable
// silently: Google Drive after a silent sign-in that needs no consent, OneDrive with both saved
// tokens, iCloud Drive while connected and available. No browser is ever opened.
class ActiveStoreChooser final : public SilentStoreChooser {
public:
    ActiveStoreChooser(const PreferencesStore &preferences, GoogleDriveService &googleDrive, OneDriveService &oneDrive,
                       ICloudSyncService &iCloud);

    QCoro::Task<CloudStorageProvider *> silentProvider(SilentAuthHook onSilentAuth) override;

private:
    const PreferencesStore &m_preferences;
    GoogleDriveService &m_googleDrive;
    OneDriveService &m_oneDrive;
    ICloudSyncService &m_iCloud;
};
