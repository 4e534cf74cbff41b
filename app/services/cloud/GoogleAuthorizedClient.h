#pragma once

#include "services/cloud/CloudHttp.h"
#include "services/cloud/GoogleCredentials.h"

#include <QObject>

class Clock;

// An HTTP client that authorises every request with the access token and renews the token
// with the refresh token once it has expired, announcing each renewed set.
class GoogleAuthorizedClient : public QObject {
    Q_OBJECT
public:
    GoogleAuthorizedClient(CloudHttp &http, const Clock &clock, QUrl tokenUrl, QString clientId,
                           GoogleCredentials credentials, QObject *parent = nullptr);

    const GoogleCredentials &credentials() const { return m_credentials; }
    // Sends with "Authorization: Bearer"; refreshes first when the token has expired. Throws
    // CloudStoreException when the token endpoint refuses the refresh token (then
    // refreshRefused() is emitted) or fails, and after close().
    QCoro::Task<CloudHttpResponse> send(QByteArray method, QUrl url, CloudHttp::Headers headers = {},
                                        QByteArray body = {});
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

signals:
    void credentialsUpdated(const GoogleCredentials &credentials);
    void refreshRefused();
    void refreshFinished();

private:
    QCoro::Task<void> refresh();
    bool expired() const;

    CloudHttp &m_http;
    const Clock &m_clock;
    QUrl m_tokenUrl;
    QString m_clientId;
    GoogleCredentials m_credentials;
    bool m_closed = false;
    bool m_refreshing = false;
    QString m_refreshError;
};
