/*
 * Checks a password against a range-query breach service. Only the first five hex characters of
 * its SHA-1 digest are sent, and the reply lists digest suffixes with their counts. Each reply is
 * parsed into a hash per prefix and cached in the service, so a later check sharing that prefix
 * makes no request. Timeouts, network errors and any answer but 200 throw BreachCheckError rather
 * than reporting zero.
 */
#include "services/items/BreachCheckService.h"

#include "core/ReplyTimeLimit.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureBytes.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

QUrl BreachCheckService::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://api.pwnedpasswords.com"));
}

BreachCheckService::BreachCheckService(QUrl baseUrl, std::chrono::milliseconds timeLimit)
    : m_baseUrl(std::move(baseUrl)), m_timeLimit(timeLimit)
{
}

// Each line should read "SUFFIX:COUNT". A line without exactly one colon, or whose count is not a
// positive decimal, is skipped, so padding lines with count 0 drop out. For example, "abc:3"
// becomes key "ABC" with value 3, and a repeated suffix keeps its last count.
QHash<QString, int> BreachCheckService::parseRangeReply(const QByteArray &body)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QHash<QString, int> counts;
    const QStringList lines = QString::fromLatin1(body).split(lineBreak);
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const int count = parts.at(1).trimmed().toInt(&ok, 10);
        if (!ok || count < 1)
            continue;
        counts.insert(parts.at(0).trimmed().toUpper(), count);
    }
    return counts;
}

QCoro::Task<int> BreachCheckService::checkPasswordBreachCount(QString password)
{
    // An empty password is reported as never breached, and no request is made.
    if (password.isEmpty())
        co_return 0;
    QByteArray bytes = password.toUtf8();
    // Upper-case hex matches the parsed keys, which are upper-cased, so the suffix lookup compares
    // like with like.
    const QString digest = QString::fromLatin1(Digest::sha1(bytes).toHex().toUpper());
    SecureBytes::wipe(bytes);
    const QString prefix = digest.left(5);
    const QString suffix = digest.mid(5);

    // A cached prefix answers from memory, and a suffix absent from it counts 0.
    if (const auto cached = m_cache.constFind(prefix); cached != m_cache.constEnd())
        co_return cached->value(suffix, 0);

    QUrl url = m_baseUrl;
    QString path = url.path();
    // The slash keeps any path the base URL has, for example a base path "/api" gives
    // "/api/range/ABCDE".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("range/") + prefix);
    QNetworkRequest request(url);
    request.setRawHeader("Add-Padding", "true");
    request.setRawHeader("User-Agent", "Drennvale-ZeroKnowledge-SecurityCheck");

    // Each check has a client of its own, released on every path with the frame.
    QNetworkAccessManager manager;
    // The reply is declared after the manager, so it is deleted first when the frame ends.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // The transfer timeout alone would let a server that trickles bytes hold the check open.
    const bool timedOut = co_await ReplyTimeLimit::finishWithin(reply.get(), m_timeLimit);

    if (timedOut) {
        throw BreachCheckError(QStringLiteral("TimeoutException: the breach check took longer than %1 ms")
                                   .arg(m_timeLimit.count())
                                   .toStdString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived at all.
    if (status == 0 || (status == 200 && reply->error() != QNetworkReply::NoError))
        throw BreachCheckError(("SocketException: " + reply->errorString()).toStdString());
    // Anything but 200 is a failed check, never "not breached".
    if (status != 200) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw BreachCheckError(QStringLiteral("HttpException: breach check answered %1 %2")
                                   .arg(status)
                                   .arg(reason)
                                   .trimmed()
                                   .toStdString());
    }
    const QHash<QString, int> counts = parseRangeReply(reply->readAll());
    // Only a successful reply is cached, because failures throw earlier, so a later check of that
    // prefix retries.
    m_cache.insert(prefix, counts);
    co_return counts.value(suffix, 0);
}
