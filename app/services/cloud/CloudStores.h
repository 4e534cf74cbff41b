#pragma once

#include "core/CloudProvider.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/ICloudSyncService.h"
#include "services/cloud/OneDriveService.h"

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
