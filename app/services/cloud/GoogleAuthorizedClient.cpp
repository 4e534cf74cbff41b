/*
 * Sends requests with the current bearer token and keeps it fresh through GoogleTokenClient. send
 * refreshes ahead of expiry and once more after a 401. refresh lets one call make the token
 * request while concurrent callers wait on refreshFinished and share its outcome through
 * m_refreshError. A renewal emits credentialsUpdated, a revoked grant emits refreshRefused, and
 * after close new sends throw.
 */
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
    // An empty token or unknown expiry forces a refresh.
    if (m_credentials.accessToken.isEmpty() || !m_credentials.expiry.isValid())
        return true;
    // With the 120-second margin, an expiry at 12:00:00 counts as soon from 11:58:00 on.
    return QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC) >=
           m_credentials.expiry.addSecs(-kRefreshMarginSeconds);
}

QCoro::Task<CloudHttpResponse> GoogleAuthorizedClient::send(QByteArray method, QUrl url, CloudHttp::Headers headers,
                                                            QByteArray body, qint64 answerLimit,
                                                            CloudHttp::RetryOptions options)
{
    if (m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    // The owner may delete this object during any await; the QPointer detects it.
    QPointer<GoogleAuthorizedClient> self(this);
    if (expiresSoon())
        co_await refresh();
    if (!self || m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    const QString sentToken = m_credentials.accessToken;
    // The caller's headers stay untouched, so the retry appends the new token without a second
    // bearer header.
    CloudHttp::Headers first = headers;
    first.append(CloudHttp::bearerHeader(url, sentToken));
    CloudHttpResponse response = co_await m_http.sendRetrying(method, url, first, body, answerLimit, options);
    // When closed or deleted during the request, the answer is returned as is.
    if (response.status != 401 || !self || m_closed)
        co_return response;
    // A token can end before its expiry (revoked, or a clock that ran ahead): renewed once, and
    // the request sent once more. A request that met a token another one renewed meanwhile
    // just takes the new one.
    if (m_credentials.accessToken == sentToken)
        co_await refresh();
    if (!self || m_closed)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotAuthorized);
    headers.append(CloudHttp::bearerHeader(url, m_credentials.accessToken));
    CloudHttpResponse retried = co_await m_http.sendRetrying(method, url, headers, body, answerLimit, options);
    co_return retried;
}

QCoro::Task<void> GoogleAuthorizedClient::refresh()
{
    QPointer<GoogleAuthorizedClient> self(this);
    // Concurrent requests share one refresh.
    if (m_refreshing) {
        co_await qCoro(this, &GoogleAuthorizedClient::refreshFinished);
        if (!self)
            co_return;
        // Waiters rethrow the message as a plain CloudStoreException, so only the refreshing
        // caller sees CloudGrantRevoked.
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
        // The renewed set keeps the scopes of the old one.
        renewed.scopes = m_credentials.scopes;
        m_credentials = std::move(renewed);
    } catch (const std::exception &error) {
        // Only a revoked grant counts as refused; other failures keep the current tokens.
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
    // Listeners get the new set before waiters resume on refreshFinished.
    emit credentialsUpdated(m_credentials);
    emit refreshFinished();
}
