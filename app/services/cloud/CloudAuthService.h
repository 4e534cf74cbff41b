#pragma once

#include <QCoroTask>
#include <QString>

class AccountNotifier;
class GoogleAuthorizedClient;

// The Google sign-in that the Google Drive store relies on: it signs the user in and gives an
// HTTP client that authorises every request.
class CloudAuthService {
public:
    virtual ~CloudAuthService() = default;

    // Whether this build carries a client registration; without one nothing is ever sent.
    virtual bool isConfigured() const = 0;
    // Prepares the service and restores a saved sign-in without user interaction.
    virtual QCoro::Task<void> initialize(QString clientId) = 0;
    // Interactive sign-in.
    virtual QCoro::Task<void> connect(QString clientId) = 0;
    // Sign-in without user interaction, when possible.
    virtual QCoro::Task<void> silentConnect(QString clientId) = 0;
    // Signs out and forgets the saved sign-in.
    virtual QCoro::Task<void> disconnect() = 0;
    virtual bool isSignedIn() const = 0;
    // A usable sign-in, or throws "Google Drive is not connected".
    virtual QCoro::Task<void> ensureAuthorized() = 0;
    virtual QCoro::Task<bool> hasSilentAuthorization() = 0;
    // The authorising client, or null.
    virtual QCoro::Task<GoogleAuthorizedClient *> getAuthenticatedClient() = 0;
    // The signed-in e-mail address; nothing while signed out.
    virtual AccountNotifier &currentUserNotifier() = 0;
};
