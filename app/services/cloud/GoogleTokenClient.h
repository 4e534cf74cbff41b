#pragma once

#include "services/cloud/CloudHttp.h"
#include "services/cloud/GoogleCredentials.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

class Clock;

// The build's Google client registration. A "Desktop app" client has a secret that Google's
// token endpoint requires although it cannot stay secret in an installed program.
struct GoogleClientRegistration {
    QString clientId;
    QString clientSecret;
};

// Google's token endpoint: the code exchange of the sign-in and the refresh of its authorised
// client. Both send the client id, and the secret when the build has one.
class GoogleTokenClient {
public:
    GoogleTokenClient(CloudHttp &http, const Clock &clock, QUrl tokenUrl, GoogleClientRegistration client);

    const QString &clientId() const { return m_client.clientId; }

    // Throws CloudStoreException "Google token exchange failed (<status>): <body>" when refused.
    QCoro::Task<GoogleCredentials> exchangeCode(QString code, QString verifier, QString redirectUri);
    // The renewed set: a new access token and expiry; the refresh and ID tokens are replaced
    // only when the answer carries new ones. Throws CloudGrantRevoked when the grant is gone,
    // CloudStoreException "Google token refresh failed (<status>): <body>" for another refusal;
    // network failures pass unchanged.
    QCoro::Task<GoogleCredentials> refresh(GoogleCredentials current);

private:
    QCoro::Task<CloudHttpResponse> post(QList<std::pair<QString, QString>> fields);
    GoogleCredentials read(const QByteArray &body, GoogleCredentials credentials) const;

    CloudHttp &m_http;
    const Clock &m_clock;
    QUrl m_tokenUrl;
    GoogleClientRegistration m_client;
};
