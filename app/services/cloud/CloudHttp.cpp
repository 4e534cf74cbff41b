/*
 * Sends the cloud stores' HTTP requests through one QNetworkAccessManager. send() and transfer()
 * both go through exchange(), and a non-null progress pointer selects the silence limit over the
 * whole-exchange limit. exchange() turns oversized answers, closed connections, timeouts and
 * network errors into CloudNetworkError and gives every answer with a status as a response.
 * sendRetrying() loops over exchange() while busyWait() finds the answer busy and a try and budget
 * remain, pausing between tries. The static helpers read Retry-After and redirect headers, build
 * form bodies and gate bearer tokens by scheme and host.
 */
#include "services/cloud/CloudHttp.h"

#include "core/ReplyTimeLimit.h"
#include "services/cloud/TransferProgress.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QHostAddress>
#include <QIODevice>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A request body that Qt can send only once. Qt silently sends a request again when the
// connection closes before any answer; rewinding the body is the step it cannot skip, so
// refusing it makes the dropped connection a reported failure instead of a hidden (and for an
// upload, doubled) second request.
class SendOnceBody final : public QIODevice {
public:
    // The device is opened read-only here, so Qt can read the body as soon as the request is sent.
    explicit SendOnceBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    // Reported as random-access with a known size, so Qt asks to reset() before sending again
    // instead of buffering a copy.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override
    {
        m_resendRefused = true;
        return false;
    }
    bool resendRefused() const { return m_resendRefused; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Reads from the current position. With a 10-byte body at position 8 and maxSize 4, it
        // copies 2 bytes; at the end it returns 0.
        const qint64 count = qMin(maxSize, qint64(m_data.size()) - pos());
        if (count <= 0)
            return count == 0 ? 0 : -1;
        std::memcpy(data, m_data.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    bool m_resendRefused = false;
};

} // namespace

// Names are matched case-insensitively and the first match is returned; an absent header gives an
// empty array.
QByteArray CloudHttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

CloudHttp::CloudHttp(std::chrono::milliseconds timeLimit, std::chrono::milliseconds retryAfterCap,
                     CloudHttpTuning tuning)
    : m_timeLimit(timeLimit), m_retryAfterCap(retryAfterCap), m_tuning(tuning)
{
    // A 3xx comes back as a response with its Location header, which redirectTarget() reads,
    // instead of being followed with the same headers.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<CloudHttpResponse> CloudHttp::send(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                               qint64 answerLimit)
{
    CloudHttpResponse response = co_await exchange(method, url, headers, body, answerLimit, nullptr);
    co_return response;
}

QCoro::Task<CloudHttpResponse> CloudHttp::transfer(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                                   qint64 answerLimit, Progress progress)
{
    // A missing callback becomes a no-op, because exchange() takes the silence-limit path only
    // when its progress pointer is non-null.
    const Progress told = progress ? std::move(progress) : Progress([](qint64, qint64, bool) {});
    CloudHttpResponse response = co_await exchange(method, url, headers, body, answerLimit, &told);
    co_return response;
}

QCoro::Task<CloudHttpResponse> CloudHttp::exchange(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                                   qint64 answerLimit, const Progress *progress)
{
    QNetworkRequest request(url);
    // Qt's own transfer timeout is off; the limits are enforced by ReplyTimeLimit below.
    request.setTransferTimeout(0);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The reply is declared after the body, so it is destroyed first and never reads a freed
    // device.
    auto buffer = std::make_unique<SendOnceBody>(body);
    std::unique_ptr<QNetworkReply> reply(m_manager.sendCustomRequest(request, method, buffer.get()));
    // An answer over the limit is cut off as soon as it shows, so that it is never held whole.
    bool tooLarge = false;
    // Checked on the headers (received 0) and on each download step. With the 1 MiB limit, a
    // declared Content-Length of 5000000 aborts the reply before any body arrives. tooLarge makes
    // the abort happen once.
    const auto limitAnswer = [&tooLarge, raw = reply.get(), answerLimit](qint64 received) {
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && (received > answerLimit || (declared.isValid() && declared.toLongLong() > answerLimit))) {
            tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [limitAnswer] { limitAnswer(0); });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [limitAnswer](qint64 received, qint64) { limitAnswer(received); });

    if (progress) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                         [progress](qint64 sent, qint64 total) {
                             // An upload step with a total of 0, as for an empty body, is not
                             // passed on.
                             if (total > 0)
                                 (*progress)(sent, total, true);
                         });
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [progress](qint64 received, qint64 total) { (*progress)(received, total, false); });
    }
    // Awaited as statements of their own: GCC 12 loses the frame of an await inside a condition.
    bool timedOut = false;
    if (progress)
        timedOut = co_await ReplyTimeLimit::finishWhileMoving(reply.get(), m_tuning.silenceLimit, m_timeLimit);
    else
        timedOut = co_await ReplyTimeLimit::finishWithin(reply.get(), m_timeLimit);

    // Checked first: the abort leaves a network error on the reply that would otherwise read as an
    // unexplained socket failure.
    if (tooLarge) {
        throw CloudNetworkError(QStringLiteral("SocketException: the answer from %1 is larger than %2 bytes")
                                    .arg(url.host())
                                    .arg(answerLimit)
                                    .toStdString());
    }
    // Qt rewinds the body also when it reads a 3xx answer (to follow it); an answer that came
    // is an answer.
    const bool answered =
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 0 &&
        (reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied);
    // Only a refused resend without a real answer counts as a dropped connection, since Qt also
    // rewinds when it reads a 3xx.
    if (buffer->resendRefused() && !answered) {
        throw CloudNetworkError(QStringLiteral("SocketException: the connection to %1 closed before an answer")
                                    .arg(url.host())
                                    .toStdString());
    }
    // The message names whichever limit applied: the silence limit for transfers, the
    // whole-exchange limit otherwise.
    if (timedOut) {
        throw CloudNetworkError((progress ? QStringLiteral("TimeoutException: nothing moved to or from %1 for %2 ms")
                                          : QStringLiteral("TimeoutException: no answer from %1 within %2 ms"))
                                    .arg(url.host())
                                    .arg(progress ? m_tuning.silenceLimit.count() : m_timeLimit.count())
                                    .toStdString());
    }
    CloudHttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // A failed TLS handshake gets its own prefix, so it is told apart from other network failures.
    if (error == QNetworkReply::SslHandshakeFailedError)
        throw CloudNetworkError(("HandshakeException: " + reply->errorString()).toStdString());
    // A status means the server answered; anything else before a status is the network's.
    if (response.status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        throw CloudNetworkError(("SocketException: " + reply->errorString()).toStdString());
    }
    // The body is read only after every failure case has thrown. Header pairs are copied in order,
    // with duplicates kept.
    response.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    co_return response;
}

QCoro::Task<CloudHttpResponse> CloudHttp::sendRetrying(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                                       qint64 answerLimit, RetryOptions options)
{
    TransferProgress *progress = options.progress;
    // Maps a chunk's bytes onto the whole body. At offset 4 MiB with 1 MiB done of a 10 MiB whole,
    // it reports 5 MiB of 10 MiB. A whole of 0 uses the request's own total.
    const Progress told = [progress, offset = options.offset, whole = options.total](qint64 done, qint64 total,
                                                                                     bool upload) {
        if (progress) {
            progress->moved(upload ? TransferProgress::Phase::uploading : TransferProgress::Phase::downloading,
                            offset + done, whole > 0 ? whole : total);
        }
    };
    std::chrono::milliseconds waited{0};
    // Tries are counted from 1, and the loop ends only when busyWait() gives nothing.
    for (int attempt = 1;; ++attempt) {
        CloudHttpResponse response =
            co_await exchange(method, url, headers, body, answerLimit, options.transfer ? &told : nullptr);
        const std::optional<std::chrono::milliseconds> wait =
            options.once ? std::nullopt : busyWait(response, attempt, waited, options.alsoBusy);
        if (!wait)
            co_return response;
        // The sum of waits is what busyWait() holds against the wait budget.
        waited += *wait;
        co_await pause(*wait, progress);
    }
}

bool CloudHttp::isBusyStatus(int status)
{
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds CloudHttp::backoff(int attempt) const
{
    // Base 1000, attempt 3: doublings 2 gives 4000, capped at 32000, plus a random 0 to 1000 ms.
    // The clamp keeps the shift within range, and the minimum of 1 keeps the random bound
    // positive.
    const qint64 base = std::max<qint64>(1, m_tuning.backoffBase.count());
    const int doublings = std::clamp(attempt - 1, 0, 30);
    const qint64 grown = std::min<qint64>(base << doublings, m_tuning.backoffMax.count());
    return std::chrono::milliseconds(grown + qint64(QRandomGenerator::global()->bounded(quint32(base) + 1)));
}

std::optional<std::chrono::milliseconds> CloudHttp::busyWait(const CloudHttpResponse &response, int attempt,
                                                             std::chrono::milliseconds waited,
                                                             const BusyAnswer &alsoBusy) const
{
    // With 5 attempts, the answer of try 5 gives nothing, so at most 5 sends happen. A Retry-After
    // wait is preferred over the backoff. If 590000 ms are already spent, a 20000 ms wait passes
    // the 600000 budget and the last answer is returned.
    if (!isBusyStatus(response.status) && !(alsoBusy && alsoBusy(response)))
        return std::nullopt;
    if (attempt >= m_tuning.attempts)
        return std::nullopt;
    const std::chrono::milliseconds wait = retryAfter(response, m_retryAfterCap).value_or(backoff(attempt));
    if (waited + wait > m_tuning.waitBudget)
        return std::nullopt;
    return wait;
}

QCoro::Task<void> CloudHttp::pause(std::chrono::milliseconds wait, TransferProgress *progress)
{
    if (progress)
        progress->waiting(wait);
    // A local single-shot timer is awaited, so the pause ends with the coroutine and needs no
    // cleanup.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(wait);
    co_await timer;
}

std::optional<std::chrono::milliseconds> CloudHttp::retryAfter(const CloudHttpResponse &response,
                                                               std::chrono::milliseconds cap)
{
    // Only 429 and 503 answers are read for Retry-After; other busy statuses use the backoff.
    if (response.status != 429 && response.status != 503)
        return std::nullopt;
    const QByteArray value = response.header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    // "120" gives 120000 ms. "100000" exceeds the 300 seconds of the default cap and gives the
    // cap. A negative number gives nothing.
    const qint64 seconds = value.toLongLong(&isNumber);
    std::chrono::milliseconds wait{0};
    if (isNumber) {
        if (seconds < 0)
            return std::nullopt;
        // Compared in seconds first: a huge number must not overflow the milliseconds.
        wait = seconds > cap.count() / 1000 ? cap : std::chrono::milliseconds(seconds * 1000);
    } else {
        // The HTTP date form, "Wed, 21 Oct 2015 07:28:00 GMT", always in GMT.
        QDateTime when =
            QLocale::c().toDateTime(QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        if (!when.isValid())
            return std::nullopt;
        // The parsed wall-clock time is kept and marked as UTC. A date already past gives a wait
        // of 0.
        when.setTimeZone(QTimeZone::utc());
        wait = std::chrono::milliseconds(qMax<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
    }
    // The date form can ask for more than the cap, so both forms are capped here.
    return std::min(wait, cap);
}

std::optional<QUrl> CloudHttp::redirectTarget(const CloudHttpResponse &response, const QUrl &requested)
{
    static constexpr int kRedirects[] = {301, 302, 303, 307, 308};
    if (std::find(std::begin(kRedirects), std::end(kRedirects), response.status) == std::end(kRedirects))
        return std::nullopt;
    const QByteArray location = response.header("Location").trimmed();
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = requested.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    if (!target.isValid())
        return std::nullopt;
    return target;
}

QByteArray CloudHttp::formBody(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Fields are joined with "&" in the given order. ("code", "a+b") becomes "code=a%2Bb".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

bool CloudHttp::maySendBearerTo(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

std::pair<QByteArray, QByteArray> CloudHttp::bearerHeader(const QUrl &url, const QString &token)
{
    // Throws before any header is built, so the token never leaves this function for such a url.
    if (!maySendBearerTo(url))
        throw CloudRequestError("Refusing to send an access token over a connection that is not secure");
    return {QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()};
}
