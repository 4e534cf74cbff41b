#pragma once

#include "core/CloudProvider.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/ICloudSyncService.h"
#include "services/cloud/OneDriveService.h"

#include <QCoroTask>

// The three cloud stores of the run, by name.
struct CloudStores {
    GoogleDriveService &googleDrive;
    OneDriveService &oneDrive;
    ICloudSyncService &iCloud;

    CloudStorageProvider &store(CloudProvider provider) const
    {
        switch (provider) {
        case CloudProvider::googleDrive:
            return googleDrive;
        case CloudProvider::oneDrive:
            return oneDrive;
        case CloudProvider::iCloud:
            break;
        }
        return iCloud;
    }
    // Brings back the sign-in the store saved in an earlier run, without asking the user: the
    // Google sign-in's one-time restore, the saved OneDrive tokens, the iCloud Drive connection
    // (with its availability check). A store already signed in is left as it is.
    QCoro::Task<void> restoreSavedSession(CloudProvider provider) const;
    // The store's transfer progress; nothing for the iCloud Drive folder, which the system syncs.
    TransferProgress *progress(CloudProvider provider) const
    {
        switch (provider) {
        case CloudProvider::googleDrive:
            return &googleDrive.transferProgress();
        case CloudProvider::oneDrive:
            return &oneDrive.transferProgress();
        case CloudProvider::iCloud:
            break;
        }
        return nullptr;
    }
    // The service asked for the sign-in to be repeated.
    bool signInRequired(CloudProvider provider) const
    {
        return provider == CloudProvider::oneDrive && oneDrive.signInRequired();
    }
    // iCloud Drive needs no client registration.
    bool isConfigured(CloudProvider provider) const
    {
        switch (provider) {
        case CloudProvider::googleDrive:
            return googleDrive.isConfigured();
        case CloudProvider::oneDrive:
            return oneDrive.isConfigured();
        case CloudProvider::iCloud:
            break;
        }
        return true;
    }
};
