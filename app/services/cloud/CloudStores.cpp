/*
 * Routes a saved-session restore to the chosen store: Google Drive always goes through its
 * initialize call, while OneDrive and iCloud restore only when not yet signed in.
 */
#include "services/cloud/CloudStores.h"

QCoro::Task<void> CloudStores::restoreSavedSession(CloudProvider provider) const
{
    switch (provider) {
    case CloudProvider::googleDrive:
        co_await googleDrive.initialize();
        break;
    case CloudProvider::oneDrive:
        if (!oneDrive.isSignedIn())
            co_await oneDrive.restoreSession();
        break;
    case CloudProvider::iCloud:
        if (!iCloud.isSignedIn())
            co_await iCloud.restoreSession();
        break;
    }
}
