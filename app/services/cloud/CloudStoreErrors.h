#pragma once

#include "core/CloudProvider.h"

#include <stdexcept>

// A failure of a cloud store or sign-in that a screen shows. The settings screen classifies
// some of these by their texts, so the texts are fixed and kept here.
class CloudStoreException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// This build carries no OAuth client registration for the store, so nothing is sent. Screens
// show their own localized text for it.
class CloudNotConfiguredError : public CloudStoreException {
public:
    explicit CloudNotConfiguredError(CloudProvider provider)
        : CloudStoreException(CloudProviders::displayName(provider).toStdString() + " is not configured in this build"),
          m_provider(provider)
    {
    }
    CloudProvider provider() const { return m_provider; }

private:
    CloudProvider m_provider;
};

namespace CloudStoreErrors {

// Google sign-in and Drive.
inline constexpr char kGoogleNotConnected[] = "Google Drive is not connected";
inline constexpr char kGoogleNotAuthorized[] = "Google Drive is not authorized";
inline constexpr char kGoogleLaunchBrowser[] = "Could not launch browser for authentication: ";
inline constexpr char kGoogleNoCode[] = "Google sign-in was cancelled or did not return a code";
inline constexpr char kGoogleConsentTimeout[] = "TimeoutException: Google sign-in was not completed within ";
inline constexpr char kGoogleListenerBusy[] = "SocketException: could not listen for the Google sign-in on port ";
inline constexpr char kGoogleSessionExpired[] = "Google Drive session expired, please sign in again";

// OneDrive.
inline constexpr char kOneDriveStateMismatch[] = "OAuth state mismatch detected: possible CSRF attempt";
inline constexpr char kOneDriveNoCode[] = "Microsoft sign-in was cancelled or did not return a code";
inline constexpr char kOneDriveExchangeFailed[] = "Microsoft token exchange failed (";
inline constexpr char kOneDriveMissingAccessToken[] = "Microsoft token response missing access_token";
inline constexpr char kOneDriveNotConnected[] = "OneDrive is not connected";
inline constexpr char kOneDriveSessionExpired[] = "OneDrive session expired, please sign in again";
inline constexpr char kOneDriveNotAuthorized[] = "OneDrive is not authorized";
inline constexpr char kOneDriveDownloadFailed[] = "OneDrive download failed (";
inline constexpr char kOneDriveUploadFailed[] = "OneDrive upload failed (";
// The identity platform wants the sign-in repeated (a second factor, a conditional-access rule).
inline constexpr char kOneDriveSignInAgain[] = "OneDrive needs you to sign in again";
inline constexpr char kOneDriveSignInTimeout[] = "TimeoutException: Microsoft sign-in was not completed within ";

// iCloud Drive. There is no iCloud sign-in on this desktop: the store is the folder that the
// user links to a mounted iCloud Drive (README).
inline constexpr char kICloudUnavailable[] =
    "iCloud Drive is not available. Please make sure your iCloud Drive folder is mounted and linked to "
    "Drennvale's iCloud folder.";
inline constexpr char kICloudDownloadFailed[] = "Failed to download backup from iCloud Drive";
inline constexpr char kICloudUploadFailed[] = "Failed to upload backup to iCloud Drive";

} // namespace CloudStoreErrors
