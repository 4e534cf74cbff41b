#include "services/cloud/GoogleAuthorizedClient.h"

#include "platform/Clock.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/CloudStoreErrors.h"

#include <QCoroSignal>
#include <QPointer>
#include <nlohmann/json.hpp>

GoogleAuthorizedClient::GoogleAuthorizedClient(CloudHttp &http, const Clock &clock, QUrl tokenUrl, QString clientId,
                                               GoogleCredentials credentials, QObject *parent)
    : QObject(parent), m_http(http), m_clock(clock), m_tokenUrl(std::move(tokenUrl)), m_clientId(std::move(clientId)),
      m_credentials(std::move(credentials))
{
}

bool GoogleAuthorizedClient::expired() const
{
    if (m_credentials.accessToken.isEmpty() || !m_credentials.expiry.isValid())
        return true;
    return QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC) >= m_credentials.expiry;
}

QCoro::Task<CloudHttpResponse> GoogleAuthorizedClient::send(QByteArray method, QUrl url, CloudHttp::Headers headers,
                                                            QByteArray body)
{
    if (m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    QPointer<GoogleAuthorizedClient> self(this);
    if (expired())
        co_await refresh();
    if (!self || m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    headers.append(CloudHttp::bearerHeader(url, m_credentials.accessToken));
    CloudHttpResponse response = co_await m_http.send(method, url, headers, body);
    co_return response;
}

QCoro::Task<void> GoogleAuthorizedClient::refresh()
{
    QPointer<GoogleAuthorizedClient> self(this);
    // Concurrent requests share one refresh.
    if (m_refreshing) {
        co_await qCoro(this, &GoogleAuthorizedClient::refreshFinished);
        if (!self)
            co_return;
        if (!m_refreshError.isEmpty())
            throw CloudStoreException(m_refreshError.toStdString());
        co_return;
    }
    m_refreshing = true;
    m_refreshError.clear();
    bool refused = false;
    try {
        if (m_credentials.refreshToken.isEmpty()) {
            refused = true;
            throw CloudStoreException(CloudStoreErrors::kGoogleSessionExpired);
        }
        const QByteArray body = CloudHttp::formBody({{QStringLiteral("client_id"), m_clientId},
                                                     {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                     {QStringLiteral("refresh_token"), m_credentials.refreshToken}});
        const CloudHttp::Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                            {"Accept", "application/json"}};
        const CloudHttpResponse response = co_await m_http.send("POST", m_tokenUrl, headers, body);
        if (!self)
            co_return;
        // 400 (invalid_grant) and 401 (invalid_client): the refresh token is dead for good.
        if (response.status == 400 || response.status == 401) {
            refused = true;
            throw CloudStoreException(CloudStoreErrors::kGoogleSessionExpired);
        }
        if (response.status != 200) {
            throw CloudStoreException(QStringLiteral("Google token refresh failed (%1): %2")
                                          .arg(response.status)
                                          .arg(QString::fromUtf8(response.body).left(500))
                                          .toStdString());
        }
        const auto json = CloudJson::parseObject(response.body);
        const auto access = json ? CloudJson::text(*json, "access_token") : std::nullopt;
        if (!access || access->isEmpty())
            throw CloudStoreException("Google token response missing access_token");
        m_credentials.accessToken = *access;
        const qint64 expiresIn = CloudJson::integer(*json, "expires_in").value_or(3600);
        m_credentials.expiry = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC).addSecs(expiresIn);
        if (const auto renewed = CloudJson::text(*json, "refresh_token"); renewed && !renewed->isEmpty())
            m_credentials.refreshToken = *renewed;
        if (const auto id = CloudJson::text(*json, "id_token"))
            m_credentials.idToken = *id;
    } catch (const std::exception &error) {
        if (self) {
            m_refreshing = false;
            m_refreshError = QString::fromUtf8(error.what());
            emit refreshFinished();
            if (refused)
                emit refreshRefused();
        }
        throw;
    }
    m_refreshing = false;
    emit credentialsUpdated(m_credentials);
    emit refreshFinished();
}
