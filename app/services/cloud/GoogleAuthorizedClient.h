#pragma once

#include "services/cloud/CloudHttp.h"
#include "services/cloud/GoogleCredentials.h"

#include <QObject>

class Clock;
class GoogleTokenClient;

// An HTTP client that authorises every request with the access token and renews the token
// with the refresh token shortly before it expires, announcing each renewed set.
class GoogleAuthorizedClient : public QObject {
    Q_OBJECT
public:
    // The token is renewed this long before its expiry.
    static constexpr int kRefreshMarginSeconds = 120;

    GoogleAuthorizedClient(CloudHttp &http, const Clock &clock, GoogleTokenClient &tokens,
                           GoogleCredentials credentials, QObject *parent = nullptr);

    const GoogleCredentials &credentials() const { return m_credentials; }
    CloudHttp &http() { return m_http; }
    // Sends with "Authorization: Bearer", again after a busy answer as CloudHttp::sendRetrying
    // does; refreshes first when the token is about to expire, and once after a 401 (the request
    // is then sent once more). Throws CloudGrantRevoked when the
    // token endpoint refuses the refresh token for good (then refreshRefused() is emitted), the
    // refresh's failure when it fails otherwise (the tokens stay), and after close().
    QCoro::Task<CloudHttpResponse> send(QByteArray method, QUrl url, CloudHttp::Headers headers = {},
                                        QByteArray body = {}, qint64 answerLimit = CloudHttp::kAnswerLimit,
                                        CloudHttp::RetryOptions options = {});
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

signals:
    void credentialsUpdated(const GoogleCredentials &credentials);
    void refreshRefused();
    void refreshFinished();

private:
    QCoro::Task<void> refresh();
    bool expiresSoon() const;

    CloudHttp &m_http;
    const Clock &m_clock;
    GoogleTokenClient &m_tokens;
    GoogleCredentials m_credentials;
    bool m_closed = false;
    bool m_refreshing = false;
    QString m_refreshError;
};
