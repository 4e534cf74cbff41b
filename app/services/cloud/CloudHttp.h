#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>
#include <utility>

// A network failure of a cloud request. Its text starts with "SocketException: ",
// "TimeoutException: " or "HandshakeException: " followed by Qt's error string, the forms
// the sync layer's retry rule and the settings screen recognise.
class CloudNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request that was refused before it was sent (a token over a connection that is not safe).
class CloudRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CloudHttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray header(const QByteArray &name) const;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// The HTTP client of the cloud stores: every request has a time limit, network failures become
// CloudNetworkError and every HTTP status, 4xx and 5xx included, is a response.
class CloudHttp {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};

    explicit CloudHttp(std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    QCoro::Task<CloudHttpResponse> send(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {});

    // "application/x-www-form-urlencoded" with every name and value percent-encoded on its own,
    // so that "+", "&" and "=" inside a code or token reach the server unchanged.
    static QByteArray formBody(const QList<std::pair<QString, QString>> &fields);
    // Bearer tokens travel only over https, or over plain http to a loopback address.
    static bool maySendBearerTo(const QUrl &url);
    // The "Authorization: Bearer" header for the url; throws CloudRequestError when the url
    // may not carry a token.
    static std::pair<QByteArray, QByteArray> bearerHeader(const QUrl &url, const QString &token);

private:
    std::chrono::milliseconds m_timeLimit;
    QNetworkAccessManager m_manager;
};
