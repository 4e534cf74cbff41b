/*
 * Talks to Google's OAuth token endpoint. exchangeCode trades an authorisation code and its PKCE
 * verifier for credentials, and refresh renews the access token from the stored refresh token.
 * Both post a form through post(), which adds the client id and, when one is set, the secret. Both
 * parse a 200 answer with read(), which stamps the expiry from the injected clock.
 */
#include "services/cloud/GoogleTokenClient.h"

#include "platform/Clock.h"
#include "services/cloud/CloudHttp.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/OAuthTokenError.h"

#include <nlohmann/json.hpp>

namespace {

// The lifetime assumed when the answer has no expires_in.
constexpr qint64 kGoogleDefaultLifetimeSeconds = 3600;

QString googleAnswerText(const CloudHttpResponse &response)
{
    return QString::fromUtf8(response.body).left(500);
}

} // namespace

GoogleTokenClient::GoogleTokenClient(CloudHttp &http, const Clock &clock, QUrl tokenUrl,
                                     GoogleClientRegistration client)
    : m_http(http), m_clock(clock), m_tokenUrl(std::move(tokenUrl)), m_client(std::move(client))
{
}

QCoro::Task<CloudHttpResponse> GoogleTokenClient::post(QList<std::pair<QString, QString>> fields)
{
    // client_id goes first; the secret is sent only for registrations that have one.
    fields.prepend({QStringLiteral("client_id"), m_client.clientId});
    if (!m_client.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), m_client.clientSecret});
    const CloudHttp::Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                        {"Accept", "application/json"}};
    CloudHttpResponse response = co_await m_http.send("POST", m_tokenUrl, headers, CloudHttp::formBody(fields));
    co_return response;
}

GoogleCredentials GoogleTokenClient::read(const QByteArray &body, GoogleCredentials credentials) const
{
    const auto json = CloudJson::parseObject(body);
    const auto access = json ? CloudJson::text(*json, "access_token") : std::nullopt;
    // A body that is not a JSON object, or that lacks a non-empty access_token, fails even with
    // status 200. This is also what makes the later uses of *json safe to reach.
    if (!access || access->isEmpty())
        throw CloudStoreException("Google token response missing access_token");
    credentials.accessToken = *access;
    // Example: a clock at 1,000,000 ms and expires_in 3599 give an expiry 1,000 + 3,599 seconds
    // after the epoch, in UTC.
    credentials.expiry = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC)
                             .addSecs(CloudJson::integer(*json, "expires_in").value_or(kGoogleDefaultLifetimeSeconds));
    // Google answers a refresh without a new refresh token: the one held stays.
    if (const auto renewed = CloudJson::text(*json, "refresh_token"); renewed && !renewed->isEmpty())
        credentials.refreshToken = *renewed;
    // The id token is replaced only when the answer carries one; otherwise the earlier one stays.
    if (const auto id = CloudJson::text(*json, "id_token"))
        credentials.idToken = *id;
    return credentials;
}

QCoro::Task<GoogleCredentials> GoogleTokenClient::exchangeCode(QString code, QString verifier, QString redirectUri)
{
    const QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), redirectUri}};
    const CloudHttpResponse response = co_await post(fields);
    // Any status but 200 fails, with up to 500 characters of the answer in the message.
    if (response.status != 200) {
        throw CloudStoreException(QStringLiteral("Google token exchange failed (%1): %2")
                                      .arg(response.status)
                                      .arg(googleAnswerText(response))
                                      .toStdString());
    }
    co_return read(response.body, GoogleCredentials{});
}

QCoro::Task<GoogleCredentials> GoogleTokenClient::refresh(GoogleCredentials current)
{
    // With no refresh token the grant cannot be renewed, so it is reported as an expired session
    // without sending a request.
    if (current.refreshToken.isEmpty())
        throw CloudGrantRevoked(CloudStoreErrors::kGoogleSessionExpired);
    const QList<std::pair<QString, QString>> fields = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                       {QStringLiteral("refresh_token"), current.refreshToken}};
    const CloudHttpResponse response = co_await post(fields);
    // The revoked-grant test runs before the status test, so a gone grant raises CloudGrantRevoked
    // rather than a general failure.
    if (OAuthTokenError::grantIsGone(response))
        throw CloudGrantRevoked(CloudStoreErrors::kGoogleSessionExpired);
    if (response.status != 200) {
        throw CloudStoreException(QStringLiteral("Google token refresh failed (%1): %2")
                                      .arg(response.status)
                                      .arg(googleAnswerText(response))
                                      .toStdString());
    }
    // read starts from the current credentials, so the refresh token, scopes and id token carry
    // over unless the answer replaces them.
    co_return read(response.body, std::move(current));
}
