#pragma once

#include "services/cloud/AccountNotifier.h"
#include "services/cloud/CloudAuthService.h"
#include "services/cloud/CloudHttp.h"
#include "services/cloud/GoogleCredentials.h"
#include "services/cloud/GoogleEndpoints.h"
#include "services/cloud/GoogleTokenClient.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class GoogleAuthorizedClient;
class OAuthLoopbackListener;
class SecureStore;

// The desktop Google sign-in: an authorization code with PKCE (S256) and state in the system
// browser, returning to a loopback listener on port 8585. Tokens are kept in the keychain under
// five entries and refreshed by the authorised client, each renewal saved again. The client id
// and secret are the build's registration; the id callers pass is ignored.
class DesktopGoogleAuthService : public QObject, public CloudAuthService {
    Q_OBJECT
public:
    using BrowserOpener = std::function<bool(const QUrl &url)>;

    struct Options {
        GoogleEndpoints endpoints;
        quint16 port = 8585;
        std::chrono::milliseconds consentLimit{180000};
        std::chrono::milliseconds requestLimit = CloudHttp::kDefaultTimeLimit;
        std::chrono::milliseconds retryAfterCap = CloudHttp::kRetryAfterCap;
        CloudHttpTuning httpTuning;
    };

    static const QString kAccessTokenKey;
    static const QString kExpiresAtKey;
    static const QString kRefreshTokenKey;
    static const QString kUserEmailKey;
    static const QString kClientIdKey;
    static const QStringList kScopes;
    static const QString kFallbackAccount;

    // The system browser (QDesktopServices).
    static BrowserOpener systemBrowser();

    DesktopGoogleAuthService(SecureStore &keychain, const Clock &clock, GoogleClientRegistration client,
                             BrowserOpener openBrowser, Options options, QObject *parent = nullptr);
    ~DesktopGoogleAuthService() override;

    bool isConfigured() const override { return !m_clientId.isEmpty(); }
    QCoro::Task<void> initialize(QString clientId) override;
    QCoro::Task<void> connect(QString clientId) override;
    QCoro::Task<void> silentConnect(QString clientId) override;
    QCoro::Task<void> disconnect() override;
    bool isSignedIn() const override { return bool(m_client); }
    QCoro::Task<void> ensureAuthorized() override;
    QCoro::Task<bool> hasSilentAuthorization() override;
    QCoro::Task<GoogleAuthorizedClient *> getAuthenticatedClient() override;
    AccountNotifier &currentUserNotifier() override { return m_user; }

    bool isConnecting() const { return m_connecting; }

    const GoogleEndpoints &endpoints() const { return m_options.endpoints; }

    // The "email" claim of an ID token; nothing when absent or unreadable.
    static std::optional<QString> _extractEmailFromIdToken(const QString &idToken);

signals:
    // Emitted when a restore or a sign-in starts or finishes, for screens that show progress.
    void signInChanged();

private:
    QCoro::Task<void> _restoreSavedSession();
    QCoro::Task<GoogleCredentials> runConsentFlow();
    QCoro::Task<std::optional<QString>> _fetchEmailFromDrive(GoogleAuthorizedClient *client);
    QCoro::Task<void> _saveCredentials(GoogleCredentials credentials, QString email, QString clientId);
    QCoro::Task<void> _clearStoredCredentials();
    void adoptClient(std::unique_ptr<GoogleAuthorizedClient> client, const char *updateErrorPrefix);
    void dropClient();
    void onRefreshRefused();
    QCoro::Task<void> saveRenewedCredentials();

    SecureStore &m_keychain;
    const Clock &m_clock;
    QString m_clientId;
    BrowserOpener m_openBrowser;
    Options m_options;
    CloudHttp m_http;
    GoogleTokenClient m_tokens;
    std::unique_ptr<GoogleAuthorizedClient> m_client;
    std::optional<QString> m_email;
    bool m_connecting = false;
    AccountNotifier m_user;
    // The one-time restore: started once per run, shared by every caller.
    bool m_restoreStarted = false;
    bool m_restoreDone = false;
    QPointer<OAuthLoopbackListener> m_pendingListener;
    QString m_updateErrorPrefix;

signals:
    void restoreFinished();
};
