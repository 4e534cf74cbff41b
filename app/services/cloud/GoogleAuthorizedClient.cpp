#include "services/cloud/GoogleAuthorizedClient.h"

#include "platform/Clock.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/GoogleTokenClient.h"
#include "services/cloud/OAuthTokenError.h"

#include <QCoroSignal>
#include <QPointer>

GoogleAuthorizedClient::GoogleAuthorizedClient(CloudHttp &http, const Clock &clock, GoogleTokenClient &tokens,
                                               GoogleCredentials credentials, QObject *parent)
    : QObject(parent), m_http(http), m_clock(clock), m_tokens(tokens), m_credentials(std::move(credentials))
{
}

bool GoogleAuthorizedClient::expiresSoon() const
{
    if (m_credentials.accessToken.isEmpty() || !m_credentials.expiry.isValid())
        return true;
    return QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC) >=
           m_credentials.expiry.addSecs(-kRefreshMarginSeconds);
}

QCoro::Task<CloudHttpResponse> GoogleAuthorizedClient::send(QByteArray method, QUrl url, CloudHttp::Headers headers,
                                                            QByteArray body, qint64 answerLimit)
{
    if (m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    QPointer<GoogleAuthorizedClient> self(this);
    if (expiresSoon())
        co_await refresh();
    if (!self || m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    headers.append(CloudHttp::bearerHeader(url, m_credentials.accessToken));
    CloudHttpResponse response = co_await m_http.sendHonouringRetryAfter(method, url, headers, body, answerLimit);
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
        GoogleCredentials renewed = co_await m_tokens.refresh(m_credentials);
        if (!self)
            co_return;
        renewed.scopes = m_credentials.scopes;
        m_credentials = std::move(renewed);
    } catch (const std::exception &error) {
        refused = dynamic_cast<const CloudGrantRevoked *>(&error) != nullptr;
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
