#include "services/cloud/CloudHttp.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

// A request body that Qt can send only once. Qt silently sends a request again when the
// connection closes before any answer; rewinding the body is the step it cannot skip, so
// refusing it makes the dropped connection a reported failure instead of a hidden (and for an
// upload, doubled) second request.
class SendOnceBody final : public QIODevice {
public:
    explicit SendOnceBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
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

QByteArray CloudHttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

CloudHttp::CloudHttp(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit)
{
    // Redirects are not followed: a token must never be carried to another address.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<CloudHttpResponse> CloudHttp::send(QByteArray method, QUrl url, Headers headers, QByteArray body)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(0);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    auto buffer = std::make_unique<SendOnceBody>(body);
    std::unique_ptr<QNetworkReply> reply(m_manager.sendCustomRequest(request, method, buffer.get()));

    // The whole exchange is limited, body included: a server that trickles bytes cannot hold a
    // request open.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timedOut, raw = reply.get()] {
        timedOut = true;
        raw->abort();
    });
    limit.start(m_timeLimit);
    co_await qCoro(reply.get()).waitForFinished();
    limit.stop();

    if (buffer->resendRefused()) {
        throw CloudNetworkError(QStringLiteral("SocketException: the connection to %1 closed before an answer")
                                    .arg(url.host())
                                    .toStdString());
    }
    if (timedOut) {
        throw CloudNetworkError(QStringLiteral("TimeoutException: no answer from %1 within %2 ms")
                                    .arg(url.host())
                                    .arg(m_timeLimit.count())
                                    .toStdString());
    }
    CloudHttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::SslHandshakeFailedError)
        throw CloudNetworkError(("HandshakeException: " + reply->errorString()).toStdString());
    // A status means the server answered; anything else before a status is the network's.
    if (response.status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        throw CloudNetworkError(("SocketException: " + reply->errorString()).toStdString());
    }
    response.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    co_return response;
}

QByteArray CloudHttp::formBody(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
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
    if (!maySendBearerTo(url))
        throw CloudRequestError("Refusing to send an access token over a connection that is not secure");
    return {QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()};
}
