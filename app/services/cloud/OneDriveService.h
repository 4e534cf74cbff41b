#pragma once

#include "services/cloud/AccountNotifier.h"
#include "services/cloud/CloudHttp.h"
#include "services/cloud/TransferProgress.h"
#include "services/sync/CloudStorageProvider.h"

#include <QDateTime>
#include <QUrl>
#include <exception>
#include <optional>

class BrowserSignIn;
class Clock;
class SecureStore;

struct OneDriveEndpoints {
    // The Microsoft identity platform (tenant "common" is in the paths) and Microsoft Graph.
    QUrl identity{QStringLiteral("https://login.microsoftonline.com")};
    QUrl graph{QStringLiteral("https://graph.microsoft.com")};
};

// How the envelope goes up. The defaults are what OneDrive documents: a simple upload for up to
// 4 MB, an upload session above, in fragments of a multiple of 320 KiB.
struct OneDriveUploadTuning {
    static constexpr qint64 kFragmentUnit = 320 * 1024;
    qint64 simpleUploadLimit = 4 * 1000 * 1000;
    qint64 fragmentBytes = 3 * kFragmentUnit;
    // New sessions after one ended (404 from its address).
    int sessionStarts = 3;
    // Failed tries of one fragment (a cut connection, a server failure) before the upload fails.
    int fragmentTries = 5;
};

// The sync envelope in the OneDrive application folder through Microsoft Graph. Signs in with
// an authorization code and PKCE in the system browser (redirect drennvale://onedrive-auth),
// keeps the tokens in the keychain and renews them itself.
class OneDriveService : public CloudStorageProvider {
public:
    static const QString kAccessTokenKey;
    static const QString kRefreshTokenKey;
    static const QString kExpiresAtKey;
    static const QString kAccountLabelKey;
    static const QString kRedirectUri;
    static const QString kScopes;
    static constexpr int kDefaultLifetimeSeconds = 3600;
    static constexpr int kRefreshMarginSeconds = 120;
    static constexpr int kDownloadAttempts = 3;

    OneDriveService(SecureStore &keychain, const Clock &clock, QString clientId, BrowserSignIn &browser,
                    OneDriveEndpoints endpoints = {},
                    std::chrono::milliseconds requestLimit = CloudHttp::kDefaultTimeLimit,
                    std::chrono::milliseconds retryAfterCap = CloudHttp::kRetryAfterCap,
                    CloudHttpTuning httpTuning = {}, OneDriveUploadTuning uploads = {});

    bool isConfigured() const { return !m_clientId.isEmpty(); }
    QCoro::Task<void> connect();
    QCoro::Task<void> restoreSession();
    QCoro::Task<void> disconnect();
    bool isSignedIn() const override { return m_accessToken && m_refreshToken; }
    bool hasAccessToken() const { return m_accessToken.has_value(); }
    bool hasRefreshToken() const { return m_refreshToken.has_value(); }
    QCoro::Task<void> ensureAuthorized() override;
    QCoro::Task<std::optional<QString>> downloadBackup() override;
    QCoro::Task<void> uploadBackup(QString envelope) override;
    AccountNotifier &currentUserNotifier() { return m_user; }
    const std::optional<QDateTime> &expiry() const { return m_expiry; }
    // The identity platform asked for the sign-in to be repeated (a second factor, a
    // conditional-access rule): the tokens are gone and only a new connect() helps.
    bool signInRequired() const { return m_signInRequired; }
    // The running upload's or download's progress.
    TransferProgress &transferProgress() { return m_progress; }

    static QString _generateCodeVerifier();
    static QString _codeChallengeFor(const QString &verifier);

private:
    QUrl identityUrl(const QString &path) const;
    QUrl graphUrl(const QString &pathAndQuery) const;
    QCoro::Task<void> _exchangeCodeForTokens(QString code, QString verifier);
    QCoro::Task<void> _applyTokenResponse(QByteArray body);
    QCoro::Task<bool> _refreshAccessToken();
    QCoro::Task<CloudHttpResponse> _authorizedRequest(QByteArray method, QUrl url, CloudHttp::Headers headers,
                                                      QByteArray body, qint64 answerLimit = CloudHttp::kAnswerLimit,
                                                      CloudRetryOptions options = {});
    // The content's answer, through the redirect Graph gives.
    QCoro::Task<CloudHttpResponse> fetchContent();
    QCoro::Task<void> uploadInSession(QByteArray content);
    QCoro::Task<QUrl> createUploadSession();
    // True once the whole content is held; false when the session ended.
    QCoro::Task<bool> sendFragments(QUrl session, QByteArray content);
    [[noreturn]] void raiseUploadFailure(const CloudHttpResponse &response) const;
    QCoro::Task<void> _fetchAndCacheProfile();
    QCoro::Task<void> forget();

    SecureStore &m_keychain;
    const Clock &m_clock;
    QString m_clientId;
    BrowserSignIn &m_browser;
    OneDriveEndpoints m_endpoints;
    CloudHttp m_http;
    OneDriveUploadTuning m_uploads;
    TransferProgress m_progress;
    bool m_signInRequired = false;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::optional<QDateTime> m_expiry;
    std::optional<QString> m_label;
    AccountNotifier m_user;
    // Why the last refresh failed when the grant still stands (a server or network failure).
    std::exception_ptr m_refreshFailure;
};
