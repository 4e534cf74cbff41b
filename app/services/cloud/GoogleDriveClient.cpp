/*
 * Talks to the Drive v3 REST API over an authorising client. Each call builds its address with
 * url(), sends it through m_client with options from retryOptions(), and turns a non-2xx answer
 * into a DriveApiError through check() and raise(). upload() chooses the route by size: content
 * above simpleUploadLimit goes through uploadResumable, which opens a session with startSession
 * and pushes chunks with sendToSession. Smaller content goes to updateMedia when an id is given,
 * or to createFile when it is not. sendToSession keeps its offset and failure count across its
 * loop and resumes from the byte count Drive reports in a 308 answer.
 */
#include "services/cloud/GoogleDriveClient.h"

#include "core/DebugLog.h"
#include "core/crypto/SecureRandom.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/GoogleAuthorizedClient.h"
#include "services/sync/SyncEnvelope.h"

#include <QUrlQuery>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// Drive answers errors as {"error": {"code": 403, "message": "..."}}.
[[noreturn]] void raise(const CloudHttpResponse &response)
{
    // The raw body, cut to 500 characters, is the fallback message when the body lacks Drive's
    // error.message shape.
    QString message = QString::fromUtf8(response.body).left(500);
    if (const auto json = CloudJson::parseObject(response.body)) {
        const auto error = json->find("error");
        if (error != json->end() && error->is_object()) {
            if (const auto text = CloudJson::text(*error, "message"))
                message = *text;
        }
    }
    // The busy flag is set for statuses CloudHttp::isBusyStatus accepts and for a 403 whose
    // reasons name a rate limit, so a caller can tell a refusal worth repeating from a final one.
    throw DriveApiError(
        response.status,
        QStringLiteral("Google Drive request failed (%1): %2").arg(response.status).arg(message).toStdString(),
        CloudHttp::isBusyStatus(response.status) || GoogleDriveClient::isRateLimit(response));
}

// Only 200 through 299 pass; every other status, 1xx and 3xx included, throws.
void check(const CloudHttpResponse &response)
{
    if (response.status < 200 || response.status > 299)
        raise(response);
}

// Throws a DriveApiError carrying the answer's status when parseObject yields nothing, so callers
// can read members without checking.
nlohmann::ordered_json object(const CloudHttpResponse &response)
{
    const auto json = CloudJson::parseObject(response.body);
    if (!json)
        throw DriveApiError(response.status, "Google Drive answered with a body that is not a JSON object");
    return *json;
}

// How many bytes a resumable session holds, from the "Range: bytes=0-N" of its 308 answer; no
// header means none.
qint64 heldBytes(const CloudHttpResponse &response)
{
    // Example: "Range: bytes=0-524287" gives last 524287 and returns 524288 bytes held. A header
    // that does not start with "bytes=0-", or whose end does not parse, yields 0, so sendToSession
    // resends from the first byte.
    const QByteArray range = response.header("Range").trimmed();
    const qsizetype dash = range.indexOf('-');
    if (!range.startsWith("bytes=0-") || dash < 0)
        return 0;
    bool ok = false;
    const qint64 last = range.mid(dash + 1).toLongLong(&ok);
    return ok && last >= 0 ? last + 1 : 0;
}

// Compares scheme, host and port, with -1 standing for a port not written out; paths and queries
// are not compared.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

// A server-given id stays one path segment, whatever it holds.
QString segment(const QString &id)
{
    // Every reserved character is percent-encoded, '/' included, so an id like "a/b" becomes
    // "a%2Fb" and cannot add a path level.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

GoogleDriveClient::GoogleDriveClient(GoogleAuthorizedClient &client, QUrl apisBase, DriveUploadTuning tuning,
                                     TransferProgress *progress)
    : m_client(client), m_base(std::move(apisBase)), m_tuning(tuning), m_progress(progress)
{
}

// Only a 403 qualifies, and only when error.errors is an array; any object entry whose reason is
// one of the two rate-limit names makes it true, and non-object entries are skipped.
bool GoogleDriveClient::isRateLimit(const CloudHttpResponse &response)
{
    if (response.status != 403)
        return false;
    const auto json = CloudJson::parseObject(response.body);
    if (!json)
        return false;
    const auto error = json->find("error");
    if (error == json->end() || !error->is_object())
        return false;
    const auto errors = error->find("errors");
    if (errors == error->end() || !errors->is_array())
        return false;
    for (const auto &entry : *errors) {
        const std::optional<QString> reason = entry.is_object() ? CloudJson::text(entry, "reason") : std::nullopt;
        if (reason == QStringLiteral("userRateLimitExceeded") || reason == QStringLiteral("rateLimitExceeded"))
            return true;
    }
    return false;
}

CloudHttp::RetryOptions GoogleDriveClient::retryOptions() const
{
    CloudHttp::RetryOptions options;
    // The retrying sender treats rate-limit 403s like busy statuses, and every request shares the
    // one progress object.
    options.alsoBusy = &GoogleDriveClient::isRateLimit;
    options.progress = m_progress;
    return options;
}

QUrl GoogleDriveClient::url(const QString &path, const QList<std::pair<QString, QString>> &query) const
{
    // Joins the base path and the already-encoded path with one slash: base "/" plus
    // "drive/v3/files" gives "/drive/v3/files", and base "/api" gives "/api/drive/v3/files".
    // StrictMode keeps the escapes as given. Query names and values are encoded here and set
    // FullyEncoded, so '=', '&' or quotes in a Drive query stay inside one value.
    QUrl target = m_base;
    QString base = target.path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // The path arrives percent-encoded (a file id is encoded as one segment).
    target.setPath(base + path, QUrl::StrictMode);
    QUrlQuery parameters;
    for (const auto &[name, value] : query)
        parameters.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                                QString::fromLatin1(QUrl::toPercentEncoding(value)));
    target.setQuery(parameters.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return target;
}

QCoro::Task<DriveFilePage> GoogleDriveClient::listFiles(QString query, QString spaces, QString fields,
                                                        QString pageToken)
{
    // Braced lists stay out of co_await expressions (GCC 12 cannot keep their arrays in a frame).
    QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("q"), query}, {QStringLiteral("spaces"), spaces}, {QStringLiteral("fields"), fields}};
    // An empty token means the first page, and the parameter is left out rather than sent empty.
    if (!pageToken.isEmpty())
        parameters.append({QStringLiteral("pageToken"), pageToken});
    const QUrl target = url(QStringLiteral("drive/v3/files"), parameters);
    CloudHttp::RetryOptions options = retryOptions();
    const CloudHttpResponse response =
        co_await m_client.send("GET", target, {}, {}, CloudHttp::kAnswerLimit, std::move(options));
    check(response);
    const nlohmann::ordered_json json = object(response);
    DriveFilePage page;
    // A missing nextPageToken becomes empty, which callers read as the last page.
    page.nextPageToken = CloudJson::text(json, "nextPageToken").value_or(QString());
    const auto list = json.find("files");
    // An answer without a files array is an empty page that still carries any next token.
    if (list == json.end() || !list->is_array())
        co_return page;
    // Non-object entries are dropped, and missing members become empty strings instead of failing
    // the page.
    for (const auto &entry : *list) {
        if (!entry.is_object())
            continue;
        page.files.append({CloudJson::text(entry, "id").value_or(QString()),
                           CloudJson::text(entry, "name").value_or(QString()),
                           CloudJson::text(entry, "modifiedTime").value_or(QString())});
    }
    co_return page;
}

QCoro::Task<QByteArray> GoogleDriveClient::getMedia(QString fileId)
{
    const QList<std::pair<QString, QString>> parameters = {{QStringLiteral("alt"), QStringLiteral("media")}};
    const QUrl target = url(QStringLiteral("drive/v3/files/") + segment(fileId), parameters);
    CloudHttp::RetryOptions options = retryOptions();
    options.transfer = true;
    const CloudHttpResponse response =
        co_await m_client.send("GET", target, {}, {}, SyncEnvelope::kMaxBytes, std::move(options));
    check(response);
    co_return response.body;
}

QCoro::Task<QString> GoogleDriveClient::upload(std::optional<QString> fileId, QString name, QStringList parents,
                                               QByteArray content)
{
    // With the default tuning, 5,000,000 bytes goes the simple way and 5,000,001 goes resumable,
    // because the test is strict. Below the limit, an id means only the content is replaced and
    // that same id is returned; no id means a multipart create that returns Drive's new id.
    if (content.size() > m_tuning.simpleUploadLimit) {
        const QString id = co_await uploadResumable(fileId, name, parents, content);
        co_return id;
    }
    if (fileId) {
        co_await updateMedia(*fileId, content);
        co_return *fileId;
    }
    const QString id = co_await createFile(name, parents, content);
    co_return id;
}

QCoro::Task<QUrl> GoogleDriveClient::startSession(std::optional<QString> fileId, QString name, QStringList parents,
                                                  qint64 size)
{
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    // Name and parents are sent only when creating. For an existing file the body is the empty
    // object "{}", so its metadata stays as it is.
    if (!fileId) {
        metadata["name"] = name.toStdString();
        metadata["parents"] = nlohmann::ordered_json::array();
        for (const QString &parent : std::as_const(parents))
            metadata["parents"].push_back(parent.toStdString());
    }
    const QList<std::pair<QString, QString>> parameters = {{QStringLiteral("uploadType"), QStringLiteral("resumable")}};
    // An existing file is PATCHed at its own upload address; a new one is POSTed to the
    // collection.
    const QUrl target = fileId ? url(QStringLiteral("upload/drive/v3/files/") + segment(*fileId), parameters)
                               : url(QStringLiteral("upload/drive/v3/files"), parameters);
    // X-Upload-Content-Length announces the whole content's size before any byte is sent.
    const CloudHttp::Headers headers = {{"Content-Type", "application/json; charset=UTF-8"},
                                        {"X-Upload-Content-Type", "application/octet-stream"},
                                        {"X-Upload-Content-Length", QByteArray::number(size)}};
    const QByteArray body = QByteArray::fromStdString(metadata.dump());
    CloudHttp::RetryOptions options = retryOptions();
    const QByteArray method = fileId ? "PATCH" : "POST";
    const CloudHttpResponse response =
        co_await m_client.send(method, target, headers, body, CloudHttp::kAnswerLimit, std::move(options));
    check(response);
    // Resolving against the request address turns a relative Location into an absolute one. An
    // empty header would resolve to the request address itself, which is why emptiness is checked
    // separately.
    const QUrl session = target.resolved(QUrl::fromEncoded(response.header("Location").trimmed(), QUrl::StrictMode));
    // The session's address gets the token: it must be Drive's own.
    if (response.header("Location").isEmpty() || !session.isValid() || !sameOrigin(session, m_base))
        throw DriveApiError(response.status, "Google Drive answered an upload session without a usable address");
    co_return session;
}

QCoro::Task<std::optional<QString>> GoogleDriveClient::sendToSession(QUrl session, QByteArray content)
{
    // Sends the content chunk by chunk, each with a Content-Range, until Drive answers 200 or 201.
    // A 308 moves the offset to what Drive holds. After a cut or a busy answer, it pauses and asks
    // the session how much it holds before resending.
    const qint64 total = content.size();
    const QByteArray whole = QByteArray::number(total);
    qint64 offset = 0;
    int failures = 0;
    while (true) {
        const qint64 length = std::min(m_tuning.chunkBytes, total - offset);
        const QByteArray range = length > 0 ? "bytes " + QByteArray::number(offset) + '-' +
                                                  QByteArray::number(offset + length - 1) + '/' + whole
                                            : "bytes */" + whole;
        // The options are rebuilt on each pass because send takes them by move.
        CloudHttp::RetryOptions options = retryOptions();
        options.transfer = true;
        options.once = true;
        options.offset = offset;
        options.total = total;
        const CloudHttp::Headers headers = {{"Content-Range", range}};
        std::exception_ptr cut;
        CloudHttpResponse response;
        // Only a network cut is caught and held here; any other exception from send ends the
        // upload at once.
        try {
            response = co_await m_client.send("PUT", session, headers, content.mid(offset, length),
                                              CloudHttp::kAnswerLimit, std::move(options));
        } catch (const CloudNetworkError &) {
            cut = std::current_exception();
        }
        if (!cut) {
            // The id may be empty when the answer lacks one; uploadResumable maps that back to the
            // existing id.
            if (response.status == 200 || response.status == 201)
                co_return CloudJson::text(object(response), "id").value_or(QString());
            // The next chunk starts where Drive's Range ends, capped at total. Drive may hold
            // fewer bytes than were sent, in which case the resend starts earlier. A 308 to a
            // chunk resets the failure count.
            if (response.status == 308) {
                offset = std::min(heldBytes(response), total);
                failures = 0;
                continue;
            }
            // The session is gone; returning nothing lets the caller open a new one.
            if (response.status == 404 || response.status == 410)
                co_return std::nullopt;
            // A status that is not done, partial, gone or busy throws at once, with no retry.
            if (!CloudHttp::isBusyStatus(response.status))
                raise(response);
        }
        // A cut or a server failure: after a pause, ask the session how much it holds.
        if (++failures >= m_tuning.chunkTries) {
            if (cut)
                std::rethrow_exception(cut);
            raise(response);
        }
        // The pause length comes from the HTTP layer's backoff for this failure count.
        co_await CloudHttp::pause(m_client.http().backoff(failures), m_progress);
        // This status query sends no bytes; its answer says how much survived the failure.
        const CloudHttp::Headers ask = {{"Content-Range", "bytes */" + whole}};
        CloudHttp::RetryOptions once = retryOptions();
        once.once = true;
        CloudHttpResponse held;
        try {
            held = co_await m_client.send("PUT", session, ask, {}, CloudHttp::kAnswerLimit, std::move(once));
        } catch (const CloudNetworkError &) {
            // A cut during the query resends from the last known offset and is not counted as
            // another failure.
            continue;
        }
        if (held.status == 200 || held.status == 201)
            co_return CloudJson::text(object(held), "id").value_or(QString());
        if (held.status == 404 || held.status == 410)
            co_return std::nullopt;
        // Any other status from the query leaves the offset unchanged, and the same chunk is
        // resent.
        if (held.status == 308)
            offset = std::min(heldBytes(held), total);
    }
}

QCoro::Task<QString> GoogleDriveClient::uploadResumable(std::optional<QString> fileId, QString name,
                                                        QStringList parents, QByteArray content)
{
    // Each session that ends with 404 or 410 is replaced by a fresh one that sends the content
    // from byte 0. With sessionStarts 3, the third ending throws a 404 DriveApiError. Other
    // failures propagate without a new start.
    for (int start = 1;; ++start) {
        const QUrl session = co_await startSession(fileId, name, parents, content.size());
        const std::optional<QString> id = co_await sendToSession(session, content);
        if (id)
            co_return id->isEmpty() && fileId ? *fileId : *id;
        if (start >= m_tuning.sessionStarts)
            throw DriveApiError(404, "Google Drive request failed (404): the upload session ended");
        DebugLog::write(QStringLiteral("Google Drive: the upload session ended, starting a new one"));
    }
}

QCoro::Task<QString> GoogleDriveClient::createFile(QString name, QStringList parents, QByteArray content)
{
    nlohmann::ordered_json metadata;
    metadata["name"] = name.toStdString();
    metadata["parents"] = nlohmann::ordered_json::array();
    for (const QString &parent : std::as_const(parents))
        metadata["parents"].push_back(parent.toStdString());
    // Sixteen random bytes give a 32-hex-digit boundary, so it is very unlikely to appear inside
    // the content. The body is multipart/related: the JSON metadata, then the raw content, closed
    // by the boundary followed by "--".
    const SecureBytes random = SecureRandom::bytes(16);
    const QByteArray boundary = "drennvale-" + random.toByteArray().toHex();
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += QByteArray::fromStdString(metadata.dump()) + "\r\n";
    body += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += content + "\r\n--" + boundary + "--\r\n";
    const QList<std::pair<QString, QString>> parameters = {{QStringLiteral("uploadType"), QStringLiteral("multipart")}};
    const QUrl target = url(QStringLiteral("upload/drive/v3/files"), parameters);
    const CloudHttp::Headers headers = {{"Content-Type", "multipart/related; boundary=" + boundary}};
    CloudHttp::RetryOptions options = retryOptions();
    const CloudHttpResponse response =
        co_await m_client.send("POST", target, headers, body, CloudHttp::kAnswerLimit, std::move(options));
    check(response);
    // The new id, or empty when Drive's object has none.
    co_return CloudJson::text(object(response), "id").value_or(QString());
}

QCoro::Task<void> GoogleDriveClient::updateMedia(QString fileId, QByteArray content)
{
    // A media upload sends the bare content, so only the bytes change.
    const QList<std::pair<QString, QString>> parameters = {{QStringLiteral("uploadType"), QStringLiteral("media")}};
    const QUrl target = url(QStringLiteral("upload/drive/v3/files/") + segment(fileId), parameters);
    const CloudHttp::Headers headers = {{"Content-Type", "application/octet-stream"}};
    CloudHttp::RetryOptions options = retryOptions();
    const CloudHttpResponse response =
        co_await m_client.send("PATCH", target, headers, content, CloudHttp::kAnswerLimit, std::move(options));
    check(response);
}

QCoro::Task<std::optional<QString>> GoogleDriveClient::aboutEmail()
{
    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("fields"), QStringLiteral("user(emailAddress)")}};
    // The fields mask keeps the answer to the user's address.
    const QUrl target = url(QStringLiteral("drive/v3/about"), parameters);
    CloudHttp::RetryOptions options = retryOptions();
    const CloudHttpResponse response =
        co_await m_client.send("GET", target, {}, {}, CloudHttp::kAnswerLimit, std::move(options));
    check(response);
    const nlohmann::ordered_json json = object(response);
    const auto user = json.find("user");
    // A missing or non-object user gives no email rather than an error, and so does a missing
    // emailAddress.
    if (user == json.end() || !user->is_object())
        co_return std::nullopt;
    co_return CloudJson::text(*user, "emailAddress");
}
