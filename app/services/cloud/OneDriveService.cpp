#include "services/cloud/OneDriveService.h"

#include "core/DebugLog.h"
#include "core/crypto/StrictText.h"
#include "platform/Clock.h"
#include "platform/SecureStore.h"
#include "services/cloud/BrowserSignIn.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/OAuthTokenError.h"
#include "services/cloud/Pkce.h"
#include "services/cloud/SignInAddress.h"
#include "services/sync/SyncEnvelope.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

const QString OneDriveService::kAccessTokenKey = QStringLiteral("onedrive_access_token");
const QString OneDriveService::kRefreshTokenKey = QStringLiteral("onedrive_refresh_token");
const QString OneDriveService::kExpiresAtKey = QStringLiteral("onedrive_expires_at");
const QString OneDriveService::kAccountLabelKey = QStringLiteral("onedrive_account_label");
const QString OneDriveService::kRedirectUri = QStringLiteral("drennvale://onedrive-auth");
const QString OneDriveService::kScopes = QStringLiteral("Files.ReadWrite.AppFolder offline_access User.Read");

namespace {

const QString kAuthorizePath = QStringLiteral("/common/oauth2/v2.0/authorize");
const QString kTokenPath = QStringLiteral("/common/oauth2/v2.0/token");
const QString kProfilePath = QStringLiteral("/v1.0/me?$select=mail,userPrincipalName,displayName");
const QString kContentPath = QStringLiteral("/v1.0/me/drive/special/approot:/drennvale_sync.enc:/content");

const CloudHttp::Headers kFormHeaders = {{"Content-Type", "application/x-www-form-urlencoded"},
                                         {"Accept", "application/json"}};

QString bodyText(const CloudHttpResponse &response)
{
    return QString::fromUtf8(response.body).left(1000);
}

} // namespace

OneDriveService::OneDriveService(SecureStore &keychain, const Clock &clock, QString clientId, BrowserSignIn &browser,
                                 OneDriveEndpoints endpoints, std::chrono::milliseconds requestLimit,
                                 std::chrono::milliseconds retryAfterCap)
    : m_keychain(keychain), m_clock(clock), m_clientId(std::move(clientId)), m_browser(browser),
      m_endpoints(std::move(endpoints)), m_http(requestLimit, retryAfterCap)
{
}

QString OneDriveService::_generateCodeVerifier()
{
    return Pkce::randomValue();
}

QString OneDriveService::_codeChallengeFor(const QString &verifier)
{
    return Pkce::challengeFor(verifier);
}

QUrl OneDriveService::identityUrl(const QString &path) const
{
    QUrl url = m_endpoints.identity;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

QUrl OneDriveService::graphUrl(const QString &pathAndQuery) const
{
    QUrl base = m_endpoints.graph;
    QString prefix = base.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    const qsizetype question = pathAndQuery.indexOf(QLatin1Char('?'));
    base.setPath(prefix + pathAndQuery.left(question < 0 ? pathAndQuery.size() : question));
    if (question >= 0)
        base.setQuery(pathAndQuery.mid(question + 1));
    return base;
}

QCoro::Task<void> OneDriveService::connect()
{
    if (!isConfigured())
        throw CloudNotConfiguredError(CloudProvider::oneDrive);
    const QString verifier = _generateCodeVerifier();
    const QString challenge = _codeChallengeFor(verifier);
    const QString state = Pkce::randomValue();

    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), kRedirectUri},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), kScopes},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
        {QStringLiteral("state"), state},
    };
    const QUrl authorize = SignInAddress::build(identityUrl(kAuthorizePath), parameters);

    const QUrl redirect = co_await m_browser.authenticate(authorize, QStringLiteral("drennvale"));
    const QUrlQuery returned(redirect);
    if (returned.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        throw CloudStoreException(CloudStoreErrors::kOneDriveStateMismatch);
    const QString code = returned.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNoCode);
    co_await _exchangeCodeForTokens(code, verifier);
    co_await _fetchAndCacheProfile();
}

QCoro::Task<void> OneDriveService::_exchangeCodeForTokens(QString code, QString verifier)
{
    const QByteArray body = CloudHttp::formBody({{QStringLiteral("client_id"), m_clientId},
                                                 {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                 {QStringLiteral("code"), code},
                                                 {QStringLiteral("redirect_uri"), kRedirectUri},
                                                 {QStringLiteral("code_verifier"), verifier},
                                                 {QStringLiteral("scope"), kScopes}});
    const CloudHttpResponse response = co_await m_http.send("POST", identityUrl(kTokenPath), kFormHeaders, body);
    if (response.status != 200) {
        throw CloudStoreException((CloudStoreErrors::kOneDriveExchangeFailed + QString::number(response.status) +
                                   QStringLiteral("): ") + bodyText(response))
                                      .toStdString());
    }
    co_await _applyTokenResponse(response.body);
}

QCoro::Task<void> OneDriveService::_applyTokenResponse(QByteArray body)
{
    const auto json = CloudJson::parseObject(body);
    const auto access = json ? CloudJson::text(*json, "access_token") : std::nullopt;
    if (!access)
        throw CloudStoreException(CloudStoreErrors::kOneDriveMissingAccessToken);
    m_accessToken = *access;
    if (const auto refresh = CloudJson::text(*json, "refresh_token"))
        m_refreshToken = *refresh;
    const qint64 lifetime = CloudJson::integer(*json, "expires_in").value_or(kDefaultLifetimeSeconds);
    m_expiry = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).addSecs(lifetime);
    co_await m_keychain.write(kAccessTokenKey, *m_accessToken);
    if (m_refreshToken)
        co_await m_keychain.write(kRefreshTokenKey, *m_refreshToken);
    co_await m_keychain.write(kExpiresAtKey, m_expiry->toString(Qt::ISODateWithMs));
}

QCoro::Task<bool> OneDriveService::_refreshAccessToken()
{
    m_refreshFailure = nullptr;
    if (!m_refreshToken)
        co_return false;
    bool grantGone = false;
    try {
        const QByteArray body = CloudHttp::formBody({{QStringLiteral("client_id"), m_clientId},
                                                     {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                     {QStringLiteral("refresh_token"), *m_refreshToken},
                                                     {QStringLiteral("scope"), kScopes}});
        const CloudHttpResponse response = co_await m_http.send("POST", identityUrl(kTokenPath), kFormHeaders, body);
        if (response.status == 200) {
            co_await _applyTokenResponse(response.body);
            co_return true;
        }
        DebugLog::write(
            QStringLiteral("OneDrive token refresh failed: %1 %2").arg(response.status).arg(bodyText(response)));
        grantGone = OAuthTokenError::grantIsGone(response);
        if (!grantGone) {
            m_refreshFailure =
                std::make_exception_ptr(CloudStoreException(QStringLiteral("OneDrive token refresh failed (%1): %2")
                                                                .arg(response.status)
                                                                .arg(bodyText(response))
                                                                .toStdString()));
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("OneDrive token refresh error: ") + QString::fromUtf8(error.what()));
        m_refreshFailure = std::current_exception();
    }
    // Only a grant that is gone for good ends the sign-in; a server or network failure keeps
    // the tokens for the next attempt.
    if (grantGone)
        co_await forget();
    co_return false;
}

QCoro::Task<CloudHttpResponse> OneDriveService::_authorizedRequest(QByteArray method, QUrl url,
                                                                   CloudHttp::Headers headers, QByteArray body,
                                                                   qint64 answerLimit)
{
    CloudHttp::Headers first = headers;
    first.append(CloudHttp::bearerHeader(url, m_accessToken.value_or(QString())));
    CloudHttpResponse response = co_await m_http.sendHonouringRetryAfter(method, url, first, body, answerLimit);
    if (response.status != 401)
        co_return response;
    // Awaited into a variable: GCC 12 loses the awaiting frame of a co_await inside a condition.
    const bool refreshed = co_await _refreshAccessToken();
    if (!refreshed)
        co_return response;
    headers.append(CloudHttp::bearerHeader(url, m_accessToken.value_or(QString())));
    CloudHttpResponse retried = co_await m_http.sendHonouringRetryAfter(method, url, headers, body, answerLimit);
    co_return retried;
}

QCoro::Task<void> OneDriveService::_fetchAndCacheProfile()
{
    const CloudHttpResponse response = co_await _authorizedRequest("GET", graphUrl(kProfilePath), {}, {});
    if (response.status == 200) {
        std::optional<QString> label;
        if (const auto json = CloudJson::parseObject(response.body)) {
            static const char *const kLabelKeys[] = {"mail", "userPrincipalName", "displayName"};
            for (const char *key : kLabelKeys) {
                label = CloudJson::text(*json, key);
                if (label)
                    break;
            }
        }
        m_label = label;
        if (m_label)
            co_await m_keychain.write(kAccountLabelKey, *m_label);
    } else {
        DebugLog::write(QStringLiteral("OneDrive: failed to fetch profile (%1)").arg(response.status));
    }
    m_user.setValue(m_label);
}

QCoro::Task<void> OneDriveService::restoreSession()
{
    if (!isConfigured())
        co_return;
    m_accessToken = co_await m_keychain.read(kAccessTokenKey);
    m_refreshToken = co_await m_keychain.read(kRefreshTokenKey);
    const std::optional<QString> expiresAt = co_await m_keychain.read(kExpiresAtKey);
    m_expiry.reset();
    if (expiresAt) {
        const QDateTime parsed = QDateTime::fromString(*expiresAt, Qt::ISODateWithMs);
        if (parsed.isValid())
            m_expiry = parsed;
    }
    m_label = co_await m_keychain.read(kAccountLabelKey);
    m_user.setValue(isSignedIn() ? m_label : std::nullopt);
}

QCoro::Task<void> OneDriveService::ensureAuthorized()
{
    if (!isConfigured())
        throw CloudNotConfiguredError(CloudProvider::oneDrive);
    if (!isSignedIn())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNotConnected);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    if (m_expiry && !(now > m_expiry->addSecs(-kRefreshMarginSeconds)))
        co_return;
    const bool refreshed = co_await _refreshAccessToken();
    if (refreshed)
        co_return;
    // A failure that says nothing about the sign-in is reported as what it is.
    if (m_refreshFailure)
        std::rethrow_exception(std::exchange(m_refreshFailure, nullptr));
    throw CloudStoreException(CloudStoreErrors::kOneDriveSessionExpired);
}

QCoro::Task<std::optional<QString>> OneDriveService::downloadBackup()
{
    if (!isSignedIn())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNotAuthorized);
    const QUrl content = graphUrl(kContentPath);
    CloudHttpResponse response = co_await _authorizedRequest("GET", content, {}, {}, SyncEnvelope::kMaxBytes);
    // Graph answers with a redirect to a short-lived address that carries its own
    // authorisation: followed once, for this request only, and without the token.
    if (const std::optional<QUrl> target = CloudHttp::redirectTarget(response, content)) {
        if (!CloudHttp::maySendBearerTo(*target)) {
            throw CloudStoreException((CloudStoreErrors::kOneDriveDownloadFailed + QString::number(response.status) +
                                       QStringLiteral("): the download address is not secure"))
                                          .toStdString());
        }
        response = co_await m_http.sendHonouringRetryAfter("GET", *target, {}, {}, SyncEnvelope::kMaxBytes);
    }
    if (response.status == 404) {
        DebugLog::write(QStringLiteral("OneDrive: no existing backup found"));
        co_return std::nullopt;
    }
    if (response.status != 200) {
        throw CloudStoreException((CloudStoreErrors::kOneDriveDownloadFailed + QString::number(response.status) +
                                   QStringLiteral("): ") + bodyText(response))
                                      .toStdString());
    }
    const std::optional<QString> text = StrictText::fromUtf8(response.body);
    if (!text)
        throw CloudStoreException("OneDrive backup is not valid UTF-8 text");
    co_return text;
}

QCoro::Task<void> OneDriveService::uploadBackup(QString envelope)
{
    if (!isSignedIn())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNotAuthorized);
    const std::optional<QByteArray> content = StrictText::toUtf8(envelope);
    if (!content)
        throw CloudStoreException("The backup text cannot be encoded as UTF-8");
    const CloudHttp::Headers headers = {{"Content-Type", "text/plain"}};
    const CloudHttpResponse response = co_await _authorizedRequest("PUT", graphUrl(kContentPath), headers, *content);
    if (response.status != 200 && response.status != 201) {
        throw CloudStoreException((CloudStoreErrors::kOneDriveUploadFailed + QString::number(response.status) +
                                   QStringLiteral("): ") + bodyText(response))
                                      .toStdString());
    }
}

QCoro::Task<void> OneDriveService::forget()
{
    m_accessToken.reset();
    m_refreshToken.reset();
    m_expiry.reset();
    m_label.reset();
    m_user.setValue(std::nullopt);
    const QStringList keys = {kAccessTokenKey, kRefreshTokenKey, kExpiresAtKey, kAccountLabelKey};
    for (const QString &key : keys)
        co_await m_keychain.remove(key);
}

QCoro::Task<void> OneDriveService::disconnect()
{
    co_await forget();
}
