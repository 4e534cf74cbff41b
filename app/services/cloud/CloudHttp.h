#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class TransferProgress;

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

// Whether an answer that is not 429 or 5xx says "busy" too (Drive's 403 rate limits).
using CloudBusyAnswer = std::function<bool(const CloudHttpResponse &)>;

// How CloudHttp::sendRetrying sends one request.
struct CloudRetryOptions {
    CloudBusyAnswer alsoBusy;
    // Told of each wait; with transfer set, of the bytes moved as well, counted from `offset`
    // within `total` (a chunk of a larger body) when a total is given.
    TransferProgress *progress = nullptr;
    bool transfer = false;
    qint64 offset = 0;
    qint64 total = 0;
    // Sent once whatever the answer: the caller resumes on its own (a chunk of an upload).
    bool once = false;
};

// How the cloud stores' client waits and tries again. The defaults are the real values; tests
// give short ones.
struct CloudHttpTuning {
    // A transfer (an envelope's upload or download) fails only after this long without a byte
    // moving, however long it runs while bytes move.
    std::chrono::milliseconds silenceLimit{30000};
    // Tries of one request that the service answers as busy (429, 500, 502, 503, 504).
    int attempts = 5;
    // Exponential backoff between them: base, 2 x base, 4 x base ... at most backoffMax, each
    // with a random part of up to one base added, so that many clients do not come back at once.
    std::chrono::milliseconds backoffBase{1000};
    std::chrono::milliseconds backoffMax{32000};
    // The most one request waits in all; a wait that does not fit is not started.
    std::chrono::milliseconds waitBudget{600000};
};

// The HTTP client of the cloud stores: a small request (token, listing, metadata) has a limit on
// the whole exchange, a transfer one on silence; network failures become CloudNetworkError and
// every HTTP status, 4xx and 5xx included, is a response. Redirects are never followed on their
// own: a token must not be carried to another address.
class CloudHttp {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    // Bytes of the request body sent (upload true) or of the answer received, of the total.
    using Progress = std::function<void(qint64 done, qint64 total, bool upload)>;
    using BusyAnswer = CloudBusyAnswer;
    using RetryOptions = CloudRetryOptions;

    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};
    // The longest "Retry-After" wait that is honoured: services ask for seconds or minutes.
    static constexpr std::chrono::milliseconds kRetryAfterCap{300000};
    // The largest answer body read unless a request names another: token, metadata, listing and
    // error answers are a few kilobytes. A larger answer, by its declared length or by what has
    // arrived, is cut off and reported as a network failure ("SocketException: ...").
    static constexpr qint64 kAnswerLimit = 1024 * 1024;

    explicit CloudHttp(std::chrono::milliseconds timeLimit = kDefaultTimeLimit,
                       std::chrono::milliseconds retryAfterCap = kRetryAfterCap, CloudHttpTuning tuning = {});

    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    const CloudHttpTuning &tuning() const { return m_tuning; }

    // One exchange within the limit on its whole length.
    QCoro::Task<CloudHttpResponse> send(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {},
                                        qint64 answerLimit = kAnswerLimit);
    // One exchange within the limit on silence, telling the progress of its body or answer.
    QCoro::Task<CloudHttpResponse> transfer(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {},
                                            qint64 answerLimit = kAnswerLimit, Progress progress = {});
    // As send() (or transfer()), but an answer that says "busy" is sent again after the wait it
    // asks for ("Retry-After", up to the cap) or else after the backoff, within the tries and
    // the wait budget; the last answer is the result, whatever it is.
    QCoro::Task<CloudHttpResponse> sendRetrying(QByteArray method, QUrl url, Headers headers = {}, QByteArray body = {},
                                                qint64 answerLimit = kAnswerLimit, RetryOptions options = {});
    // The wait before try `attempt + 1` after the answer of try `attempt`, having waited
    // `waited` so far; nothing when the answer is not busy, no try is left or the wait would
    // pass the budget.
    std::optional<std::chrono::milliseconds> busyWait(const CloudHttpResponse &response, int attempt,
                                                      std::chrono::milliseconds waited,
                                                      const BusyAnswer &alsoBusy = {}) const;
    // The backoff before try `attempt + 1`, with its random part.
    std::chrono::milliseconds backoff(int attempt) const;
    // 429, 500, 502, 503 and 504.
    static bool isBusyStatus(int status);
    // Waits, telling the progress (when given) that it waits.
    static QCoro::Task<void> pause(std::chrono::milliseconds wait, TransferProgress *progress = nullptr);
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
    QCoro::Task<CloudHttpResponse> exchange(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                            qint64 answerLimit, const Progress *progress);

    std::chrono::milliseconds m_timeLimit;
    std::chrono::milliseconds m_retryAfterCap;
    CloudHttpTuning m_tuning;
    QNetworkAccessManager m_manager;
};
