#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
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
// CloudNetworkError and every HTTP status, 4xx and 5xx included, is a response. Redirects are
// never followed on their own: a token must not be carried to another address.
class CloudHttp {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};
    // The longest "Retry-After" wait that is honoured.
    static constexpr std::chrono::milliseconds kRetryAfterCap{30000};
    // The largest answer body read unless a request names another: token, metadata, listing and
    // error answers are a few kilobytes. A larger answer, by its declared length or by what has
    // arrived, is cut off and reported as a network failure ("SocketException: ...").
    static constexpr qint64 kAnswerLimit = 1024 * 1024;

    explicit CloudHttp(std::chrono::milliseconds timeLimit = kDefaultTimeLimit,
                       std::chrono::milliseconds retryAfterCap = kRetryAfterCap);

    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    QCoro::Task<CloudHttpResponse> send(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {},
                                        qint64 answerLimit = kAnswerLimit);
    // As send(), but a 429 or 503 answer with "Retry-After" is sent once more after that wait
    // (at most the cap); the second answer is the result, whatever it is.
    QCoro::Task<CloudHttpResponse> sendHonouringRetryAfter(QByteArray method, QUrl url, Headers headers = {},
                                                           QByteArray body = {}, qint64 answerLimit = kAnswerLimit);
    // The wait a 429 or 503 answer asks for ("Retry-After" in seconds or as an HTTP date), at
    // most the cap; nothing for other answers or without a readable header.
    static std::optional<std::chrono::milliseconds> retryAfter(const CloudHttpResponse &response,
                                                               std::chrono::milliseconds cap);
    // The resolved "Location" of a redirect answer (301, 302, 303, 307, 308); nothing otherwise.
    static std::optional<QUrl> redirectTarget(const CloudHttpResponse &response, const QUrl &requested);

    // "application/x-www-form-urlencoded" with every name and value percent-encoded on its own,
    // so that "+", "&" and "=" inside a code or token reach the server unchanged.
    static QByteArray formBody(const QList<std::pair<QString, QString>> &fields);
    // Bearer tokens, and addresses that carry their own authorisation, travel only over https,
    // or over plain http to a loopback address.
    static bool maySendBearerTo(const QUrl &url);
    // The "Authorization: Bearer" header for the url; throws CloudRequestError when the url
    // may not carry a token.
    static std::pair<QByteArray, QByteArray> bearerHeader(const QUrl &url, const QString &token);

private:
    std::chrono::milliseconds m_timeLimit;
    std::chrono::milliseconds m_retryAfterCap;
    QNetworkAccessManager m_manager;
};
