/*
 * Picks the cloud store for background sync from the saved preference each time it is called. It
 * quietly restores that store's session and returns the store only when it is signed in and usable
 * without the user; otherwise it returns null. The pointer returned is one of the referenced
 * services, never a new object.
 */
#include "services/cloud/ActiveStoreChooser.h"

#include "services/cloud/ActiveCloudProviderNotifier.h"
#include "services/cloud/GoogleDriveService.h"
#include "services/cloud/ICloudSyncService.h"
#include "services/cloud/OneDriveService.h"

ActiveStoreChooser::ActiveStoreChooser(const PreferencesStore &preferences, GoogleDriveService &googleDrive,
                                       OneDriveService &oneDrive, ICloudSyncService &iCloud)
    : m_preferences(preferences), m_googleDrive(googleDrive), m_oneDrive(oneDrive), m_iCloud(iCloud)
{
}

QCoro::Task<CloudStorageProvider *> ActiveStoreChooser::silentProvider(SilentAuthHook onSilentAuth)
{
    const std::optional<CloudProvider> active = ActiveCloudProviderNotifier::loadSaved(m_preferences);
    if (!active)
        co_return nullptr;
    switch (*active) {
    case CloudProvider::googleDrive: {
        // An unconfigured build sends nothing, silently or not.
        if (!m_googleDrive.isConfigured())
            co_return nullptr;
        // Only when signed out: initialize, then try a silent connect, with the hook told true
        // before it and false after it; a connect failure is held until the hook has been told
        // false and then rethrown.
        if (!m_googleDrive.isSignedIn()) {
            co_await m_googleDrive.initialize();
            if (onSilentAuth)
                onSilentAuth(true);
            std::exception_ptr failure;
            try {
                co_await m_googleDrive.silentConnect();
            } catch (...) {
                failure = std::current_exception();
            }
            if (onSilentAuth)
                onSilentAuth(false);
            if (failure)
                std::rethrow_exception(failure);
        }
        if (!m_googleDrive.isSignedIn())
            co_return nullptr;
        // Being signed in is not enough: Google Drive is returned only when it also has a silent
        // authorization.
        const bool silent = co_await m_googleDrive.hasSilentAuthorization();
        if (silent)
            co_return &m_googleDrive;
        co_return nullptr;
    }
    case CloudProvider::oneDrive:
        if (!m_oneDrive.isConfigured())
            co_return nullptr;
        // The session is restored when either token is missing; the store is still returned only
        // if isSignedIn() holds afterwards.
        if (!m_oneDrive.hasAccessToken() || !m_oneDrive.hasRefreshToken())
            co_await m_oneDrive.restoreSession();
        co_return m_oneDrive.isSignedIn() ? &m_oneDrive : nullptr;
    case CloudProvider::iCloud:
        if (!m_iCloud.isSignedIn())
            co_await m_iCloud.restoreSession();
        co_return m_iCloud.isSignedIn() ? &m_iCloud : nullptr;
    }
    // Reached only for a stored value that none of the three cases covers.
    co_return nullptr;
}
