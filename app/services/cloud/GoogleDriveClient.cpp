#include "services/cloud/GoogleDriveClient.h"

#include "core/crypto/SecureRandom.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/GoogleAuthorizedClient.h"
#include "services/sync/SyncEnvelope.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace {

// Drive answers errors as {"error": {"code": 403, "message": "..."}}.
[[noreturn]] void raise(const CloudHttpResponse &response)
{
    QString message = QString::fromUtf8(response.body).left(500);
    if (const auto json = CloudJson::parseObject(response.body)) {
        const auto error = json->find("error");
        if (error != json->end() && error->is_object()) {
            if (const auto text = CloudJson::text(*error, "message"))
                message = *text;
        }
    }
    throw DriveApiError(
        response.status,
        QStringLiteral("Google Drive request failed (%1): %2").arg(response.status).arg(message).toStdString());
}

void check(const CloudHttpResponse &response)
{
    if (response.status < 200 || response.status > 299)
        raise(response);
}

nlohmann::ordered_json object(const CloudHttpResponse &response)
{
    const auto json = CloudJson::parseObject(response.body);
    if (!json)
        throw DriveApiError(response.status, "Google Drive answered with a body that is not a JSON object");
    return *json;
}

// A server-given id stays one path segment, whatever it holds.
QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

GoogleDriveClient::GoogleDriveClient(GoogleAuthorizedClient &client, QUrl apisBase)
    : m_client(client), m_base(std::move(apisBase))
{
}

QUrl GoogleDriveClient::url(const QString &path, const QList<std::pair<QString, QString>> &query) const
{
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

QCoro::Task<QList<DriveFile>> GoogleDriveClient::listFiles(QString query, QString spaces, QString fields)
{
    // Braced lists stay out of co_await expressions (GCC 12 cannot keep their arrays in a frame).
    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("q"), query}, {QStringLiteral("spaces"), spaces}, {QStringLiteral("fields"), fields}};
    const QUrl target = url(QStringLiteral("drive/v3/files"), parameters);
    const CloudHttpResponse response = co_await m_client.send("GET", target);
    check(response);
    const nlohmann::ordered_json json = object(response);
    QList<DriveFile> files;
    const auto list = json.find("files");
    if (list == json.end() || !list->is_array())
        co_return files;
    for (const auto &entry : *list) {
        if (!entry.is_object())
            continue;
        files.append({CloudJson::text(entry, "id").value_or(QString()),
                      CloudJson::text(entry, "name").value_or(QString()),
                      CloudJson::text(entry, "modifiedTime").value_or(QString())});
    }
    co_return files;
}

QCoro::Task<QByteArray> GoogleDriveClient::getMedia(QString fileId)
{
    const QList<std::pair<QString, QString>> parameters = {{QStringLiteral("alt"), QStringLiteral("media")}};
    const QUrl target = url(QStringLiteral("drive/v3/files/") + segment(fileId), parameters);
    const CloudHttpResponse response = co_await m_client.send("GET", target, {}, {}, SyncEnvelope::kMaxBytes);
    check(response);
    co_return response.body;
}

QCoro::Task<QString> GoogleDriveClient::createFile(QString name, QStringList parents, QByteArray content)
{
    nlohmann::ordered_json metadata;
    metadata["name"] = name.toStdString();
    metadata["parents"] = nlohmann::ordered_json::array();
    for (const QString &parent : std::as_const(parents))
        metadata["parents"].push_back(parent.toStdString());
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
    const CloudHttpResponse response = co_await m_client.send("POST", target, headers, body);
    check(response);
    co_return CloudJson::text(object(response), "id").value_or(QString());
}

QCoro::Task<void> GoogleDriveClient::updateMedia(QString fileId, QByteArray content)
{
    const QList<std::pair<QString, QString>> parameters = {{QStringLiteral("uploadType"), QStringLiteral("media")}};
    const QUrl target = url(QStringLiteral("upload/drive/v3/files/") + segment(fileId), parameters);
    const CloudHttp::Headers headers = {{"Content-Type", "application/octet-stream"}};
    const CloudHttpResponse response = co_await m_client.send("PATCH", target, headers, content);
    check(response);
}

QCoro::Task<std::optional<QString>> GoogleDriveClient::aboutEmail()
{
    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("fields"), QStringLiteral("user(emailAddress)")}};
    const QUrl target = url(QStringLiteral("drive/v3/about"), parameters);
    const CloudHttpResponse response = co_await m_client.send("GET", target);
    check(response);
    const nlohmann::ordered_json json = object(response);
    const auto user = json.find("user");
    if (user == json.end() || !user->is_object())
        co_return std::nullopt;
    co_return CloudJson::text(*user, "emailAddress");
}
