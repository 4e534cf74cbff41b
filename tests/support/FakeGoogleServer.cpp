#include "support/FakeGoogleServer.h"

#include "core/crypto/Digest.h"
#include "core/crypto/StrictText.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace {

using Response = LoopbackHttpServer::Response;

// The object text with `count` more members before its closing brace, written as text: the
// library's ordered objects would take the square of their width to build.
QByteArray widenedGoogleAnswer(QByteArray object, int count)
{
    if (count <= 0)
        return object;
    object.chop(1);
    object.reserve(object.size() + qsizetype(count) * 12);
    for (int i = 0; i < count; ++i)
        object += ",\"x" + QByteArray::number(i) + "\":0";
    return object + '}';
}

Response json(int status, const nlohmann::ordered_json &body)
{
    Response response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Error";
    response.body = QByteArray::fromStdString(body.dump());
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

Response error(int status, const char *message)
{
    return json(status, {{"error", {{"code", status}, {"message", message}}}});
}

// The token endpoint's error answer.
Response tokenError(int status, const char *code, const std::string &description)
{
    return json(status, {{"error", code}, {"error_description", description}});
}

// Decodes a form body the strict way: "+" is a plus, never a blank.
QHash<QString, QString> form(const QByteArray &body)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
    }
    return fields;
}

} // namespace

FakeGoogleServer::FakeGoogleServer() : m_server([this](const LoopbackHttpServer::Request &r) { return handle(r); })
{
}

QByteArray FakeGoogleServer::issueTokens(bool withRefresh)
{
    ++m_issued;
    lastAccessToken = QStringLiteral("access-%1").arg(m_issued);
    nlohmann::ordered_json body = {
        {"access_token", lastAccessToken.toStdString()}, {"expires_in", expiresIn}, {"token_type", "Bearer"}};
    if (withRefresh)
        body["refresh_token"] = "refresh+token/1";
    nlohmann::ordered_json claims = {{"sub", "1"}};
    if (idTokenHasEmail)
        claims["email"] = email.toStdString();
    const QString payload = StrictText::toBase64Url(QByteArray::fromStdString(claims.dump()));
    body["id_token"] = ("eyJhbGciOiJub25lIn0." + payload + ".sig").toStdString();
    return widenedGoogleAnswer(QByteArray::fromStdString(body.dump()), extraTokenMembers);
}

Response FakeGoogleServer::handle(const LoopbackHttpServer::Request &request)
{
    const QUrl url = QUrl::fromEncoded(request.path);
    const QUrlQuery query(url);
    if (url.path() == QLatin1String("/o/oauth2/v2/auth")) {
        const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
        m_challenges.insert(code, challenge);
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(query.queryItemValue(
                                                         QStringLiteral("state"), QUrl::FullyDecoded))));
        back.setQuery(answer.query(QUrl::FullyEncoded), QUrl::StrictMode);
        Response redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers = {{"Location", back.toEncoded()}};
        return redirect;
    }
    if (url.path() == QLatin1String("/token") && request.method == "POST") {
        ++tokenRequests;
        lastTokenForm = form(request.body);
        const QString grant = lastTokenForm.value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("refresh_token"))
            ++refreshRequests;
        if (resetNextTokenCalls > 0) {
            --resetNextTokenCalls;
            return Response::dropped();
        }
        if (failNextTokenStatus) {
            const int status = std::exchange(failNextTokenStatus, 0);
            return tokenError(status, "internal_failure", "Backend Error");
        }
        if (!clientSecret.isEmpty()) {
            if (!lastTokenForm.contains(QStringLiteral("client_secret")))
                return tokenError(400, "invalid_request", "client_secret is missing.");
            if (lastTokenForm.value(QStringLiteral("client_secret")) != clientSecret)
                return tokenError(401, "invalid_client", "Unauthorized");
        }
        if (grant == QLatin1String("authorization_code")) {
            const QString sent = lastTokenForm.value(QStringLiteral("code"));
            const QString verifier = lastTokenForm.value(QStringLiteral("code_verifier"));
            if (!m_challenges.contains(sent) ||
                StrictText::toBase64Url(Digest::sha256(verifier.toUtf8())) != m_challenges.value(sent))
                return tokenError(400, "invalid_grant", "Malformed auth code.");
            Response ok;
            ok.body = issueTokens(true);
            ok.headers = {{"Content-Type", "application/json"}};
            return ok;
        }
        if (grant == QLatin1String("refresh_token")) {
            if (refuseRefresh ||
                lastTokenForm.value(QStringLiteral("refresh_token")) != QLatin1String("refresh+token/1"))
                return tokenError(400, "invalid_grant", "Token has been expired or revoked.");
            Response ok;
            ok.body = issueTokens(false);
            ok.headers = {{"Content-Type", "application/json"}};
            return ok;
        }
        return tokenError(400, "unsupported_grant_type", "Invalid grant_type: " + grant.toStdString());
    }
    return drive(request, url);
}

Response FakeGoogleServer::drive(const LoopbackHttpServer::Request &request, const QUrl &url)
{
    ++driveRequests;
    bearerTokens.append(request.headers.value("authorization"));
    if (resetNextDriveCalls > 0) {
        --resetNextDriveCalls;
        return Response::dropped();
    }
    if (throttleNextDriveCalls > 0) {
        --throttleNextDriveCalls;
        Response throttled = error(throttleStatus, throttleStatus == 429 ? "Rate Limit Exceeded" : "Backend Error");
        if (!retryAfter.isEmpty())
            throttled.headers.append({"Retry-After", retryAfter});
        return throttled;
    }
    if (failNextDriveStatus) {
        const int status = std::exchange(failNextDriveStatus, 0);
        return error(status, status == 403 ? "Insufficient Permission" : "Request failed");
    }
    if (request.headers.value("authorization") != "Bearer " + lastAccessToken.toUtf8())
        return error(401, "Invalid Credentials");
    if (malformedDriveJson) {
        Response broken;
        broken.body = "{\"files\": [";
        broken.headers = {{"Content-Type", "application/json"}};
        return broken;
    }
    const QUrlQuery query(url);
    const QString path = url.path();
    if (path == QLatin1String("/drive/v3/about")) {
        if (aboutFails)
            return error(500, "Backend Error");
        return json(200, {{"user", {{"emailAddress", email.toStdString()}}}});
    }
    if (path == QLatin1String("/drive/v3/files") && request.method == "GET") {
        const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        const bool excludeTrashed = q.contains(QStringLiteral("trashed = false"));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const File &file : std::as_const(files)) {
            if (file.name != QLatin1String("drennvale_sync.enc") || file.parent != QLatin1String("appDataFolder") ||
                (excludeTrashed && file.trashed))
                continue;
            list.push_back({{"id", file.id.toStdString()},
                            {"name", file.name.toStdString()},
                            {"modifiedTime", "2024-01-01T00:00:00Z"}});
        }
        Response listing = json(200, {{"files", list}});
        listing.body = widenedGoogleAnswer(listing.body, extraListingMembers);
        return listing;
    }
    if (path.startsWith(QLatin1String("/drive/v3/files/")) && request.method == "GET") {
        const QString id = path.mid(16);
        for (const File &file : std::as_const(files)) {
            if (file.id == id) {
                Response media;
                media.body = file.content;
                return media;
            }
        }
        return error(404, "File not found");
    }
    if (path == QLatin1String("/upload/drive/v3/files") && request.method == "POST") {
        // multipart/related: the JSON metadata part, then the media part.
        const QByteArray type = request.headers.value("content-type");
        const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
        const qsizetype first = request.body.indexOf(boundary);
        const qsizetype second = request.body.indexOf(boundary, first + boundary.size());
        const qsizetype end = request.body.indexOf(boundary + "--", second + boundary.size());
        if (first < 0 || second < 0 || end < 0)
            return error(400, "Malformed multipart body");
        const QByteArray metaPart = request.body.mid(first, second - first);
        const QByteArray mediaPart = request.body.mid(second, end - second);
        const QByteArray meta = metaPart.mid(metaPart.indexOf("\r\n\r\n") + 4).trimmed();
        QByteArray media = mediaPart.mid(mediaPart.indexOf("\r\n\r\n") + 4);
        media.chop(2);
        const auto metadata = nlohmann::ordered_json::parse(meta.toStdString(), nullptr, false);
        File file;
        file.id = QStringLiteral("file-%1").arg(m_nextId++);
        file.name = QString::fromStdString(metadata.value("name", std::string()));
        file.parent = metadata.contains("parents") && !metadata["parents"].empty()
                          ? QString::fromStdString(metadata["parents"][0].get<std::string>())
                          : QString();
        file.content = media;
        files.append(file);
        return json(200, {{"id", file.id.toStdString()}});
    }
    if (path.startsWith(QLatin1String("/upload/drive/v3/files/")) && request.method == "PATCH") {
        const QString id = path.mid(23);
        for (File &file : files) {
            if (file.id == id) {
                file.content = request.body;
                return json(200, {{"id", id.toStdString()}});
            }
        }
        return error(404, "File not found");
    }
    return error(404, "Not found");
}
