/*
 * Serves a loopback imitation of Google's consent and token endpoints and a slice of Drive v3,
 * with every request answered by handle() on this object. handle() answers the consent redirect
 * and the token exchange itself and passes every other path to drive(). drive() applies the test's
 * switches (dropped connections, throttling, one-shot failures), then checks the bearer token and
 * routes to the listing, media download, multipart and media uploads, or the resumable pair
 * startSession() and resumable(). State shared across calls lives in the public fields: files
 * holds the stored files, lastAccessToken is the only token Drive accepts, and counters record
 * what arrived. A code can be exchanged only after the consent page has stored its PKCE challenge.
 */
#include "support/FakeGoogleServer.h"

#include "core/crypto/Digest.h"
#include "core/crypto/StrictText.h"

#include <QUrlQuery>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using Response = LoopbackHttpServer::Response;

// The object text with `count` more members before its closing brace, written as text: the
// library's ordered objects would take the square of their width to build.
QByteArray widenedGoogleAnswer(QByteArray object, int count)
{
    if (count <= 0)
        return object;
    // A count of zero or less returns the text unchanged. Otherwise the last byte, the closing
    // brace, is dropped and the members are appended. For example, {"a":1} with a count of 2
    // becomes {"a":1,"x0":0,"x1":0}.
    object.chop(1);
    // Each member is six bytes plus the digits of its index, so 12 per member covers indices of up
    // to six digits.
    object.reserve(object.size() + qsizetype(count) * 12);
    for (int i = 0; i < count; ++i)
        object += ",\"x" + QByteArray::number(i) + "\":0";
    return object + '}';
}

// Any status other than 200 gets the reason "Error". The ordered JSON keeps members in the order
// they were written, and the body is the compact dump.
Response json(int status, const nlohmann::ordered_json &body)
{
    Response response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Error";
    response.body = QByteArray::fromStdString(body.dump());
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

// Drive's error answer: the code and message, and the reasons in "errors".
Response error(int status, const char *message, const char *reason = nullptr)
{
    // An explicit reason wins. Otherwise 401 gives authError, 404 gives notFound, and any status
    // of 500 or more gives backendError. Everything else, such as 400 or 413, gives badRequest.
    // For example, error(503, "...") answers the reason backendError.
    const std::string why = reason          ? reason
                            : status == 401 ? "authError"
                            : status == 404 ? "notFound"
                            : status >= 500 ? "backendError"
                                            : "badRequest";
    // The triple braces make "errors" an array holding one object, so the answer is
    // {"error":{"code","message","errors":[{"domain","reason","message"}]}}.
    return json(status, {{"error",
                          {{"code", status},
                           {"message", message},
                           {"errors", {{{"domain", "global"}, {"reason", why}, {"message", message}}}}}}});
}

// 256 KiB is 262144 bytes. Every resumable chunk except the last must be a whole multiple of this,
// and a cut chunk keeps only whole units.
constexpr qint64 kDriveChunkUnit = 256 * 1024;

// The metadata Drive answers for a file when the content is not asked for ("alt=media").
nlohmann::ordered_json fileResource(const FakeGoogleServer::File &file)
{
    // This is answered for a GET without alt=media and when a resumable session completes. The
    // mimeType is fixed whatever the content is.
    return {{"kind", "drive#file"},
            {"id", file.id.toStdString()},
            {"name", file.name.toStdString()},
            {"mimeType", "application/octet-stream"}};
}

// The token endpoint's error answer.
Response tokenError(int status, const char *code, const std::string &description)
{
    // Unlike Drive's nested error, the token endpoint answers a flat object with the two members
    // "error" and "error_description".
    return json(status, {{"error", code}, {"error_description", description}});
}

// Decodes a form body the strict way: "+" is a plus, never a blank.
QHash<QString, QString> form(const QByteArray &body)
{
    QHash<QString, QString> fields;
    // Pairs without "=" are skipped. A repeated key keeps its last value, because insert replaces
    // the earlier one.
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        // Only %XX escapes are decoded, so "a+b" and "a%2Bb" both arrive as "a+b". This is what
        // the plus in the code and in the refresh token depends on.
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
    }
    return fields;
}

} // namespace

FakeGoogleServer::FakeGoogleServer() : m_server([this](const LoopbackHttpServer::Request &r) { return handle(r); })
{
}

// Each call numbers a new access token (access-1, access-2, ...). It becomes the only one drive()
// accepts, so every earlier token is answered 401 from then on.
QByteArray FakeGoogleServer::issueTokens(bool withRefresh)
{
    ++m_issued;
    lastAccessToken = QStringLiteral("access-%1").arg(m_issued);
    nlohmann::ordered_json body = {
        {"access_token", lastAccessToken.toStdString()}, {"expires_in", expiresIn}, {"token_type", "Bearer"}};
    // Only the code exchange passes true. A refresh answer carries no refresh token, so the client
    // must keep the first one.
    if (withRefresh)
        body["refresh_token"] = "refresh+token/1";
    // The id token's claims hold sub and, unless idTokenHasEmail is false, the email field.
    nlohmann::ordered_json claims = {{"sub", "1"}};
    if (idTokenHasEmail)
        claims["email"] = email.toStdString();
    // The middle segment is the base64url form of the compact claims JSON. The first segment is
    // fixed, and the last is the literal text "sig".
    const QString payload = StrictText::toBase64Url(QByteArray::fromStdString(claims.dump()));
    body["id_token"] = ("eyJhbGciOiJub25lIn0." + payload + ".sig").toStdString();
    // Widened after the dump, so the extra members follow the id token.
    return widenedGoogleAnswer(QByteArray::fromStdString(body.dump()), extraTokenMembers);
}

Response FakeGoogleServer::handle(const LoopbackHttpServer::Request &request)
{
    // request.path holds the path and query as sent. Reading it encoded lets the FullyDecoded
    // lookups below undo the client's escapes once.
    const QUrl url = QUrl::fromEncoded(request.path);
    const QUrlQuery query(url);
    if (url.path() == QLatin1String("/o/oauth2/v2/auth")) {
        const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
        // insert overwrites, so only the challenge from the latest consent counts for the fixed
        // code.
        m_challenges.insert(code, challenge);
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery answer;
        // The code is percent-encoded before it goes into the query, so its "+", "/" and "=" reach
        // the client as escapes and not as query syntax.
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(query.queryItemValue(
                                                         QStringLiteral("state"), QUrl::FullyDecoded))));
        // setQuery replaces any query the redirect_uri carried, so the redirect holds only the
        // code and the state.
        back.setQuery(answer.query(QUrl::FullyEncoded), QUrl::StrictMode);
        Response redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers = {{"Location", back.toEncoded()}};
        return redirect;
    }
    // The counters and lastTokenForm are updated before any switch. So dropped and failed requests
    // still count, and the form they sent can still be inspected.
    if (url.path() == QLatin1String("/token") && request.method == "POST") {
        ++tokenRequests;
        lastTokenForm = form(request.body);
        const QString grant = lastTokenForm.value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("refresh_token"))
            ++refreshRequests;
        // A drop is consumed before a failure is considered. With one reset and a 500 pending, the
        // first request is dropped, the second gets 500 and the third is served.
        if (resetNextTokenCalls > 0) {
            --resetNextTokenCalls;
            return Response::dropped();
        }
        if (failNextTokenStatus) {
            // exchange clears the status, so only one answer fails.
            const int status = std::exchange(failNextTokenStatus, 0);
            return tokenError(status, "internal_failure", "Backend Error");
        }
        // An empty clientSecret turns the check off. A missing secret answers 400 invalid_request,
        // and a wrong one answers 401 invalid_client.
        if (!clientSecret.isEmpty()) {
            if (!lastTokenForm.contains(QStringLiteral("client_secret")))
                return tokenError(400, "invalid_request", "client_secret is missing.");
            if (lastTokenForm.value(QStringLiteral("client_secret")) != clientSecret)
                return tokenError(401, "invalid_client", "Unauthorized");
        }
        if (grant == QLatin1String("authorization_code")) {
            const QString sent = lastTokenForm.value(QStringLiteral("code"));
            const QString verifier = lastTokenForm.value(QStringLiteral("code_verifier"));
            // This is the S256 check: the base64url form of the verifier's SHA-256 must equal the
            // challenge stored for this code. An unknown code or a mismatch answers invalid_grant.
            if (!m_challenges.contains(sent) ||
                StrictText::toBase64Url(Digest::sha256(verifier.toUtf8())) != m_challenges.value(sent))
                return tokenError(400, "invalid_grant", "Malformed auth code.");
            Response ok;
            ok.body = issueTokens(true);
            ok.headers = {{"Content-Type", "application/json"}};
            return ok;
        }
        if (grant == QLatin1String("refresh_token")) {
            // Only the fixed refresh token is accepted. A client that turned its "+" into a blank,
            // or sent a token with another value, gets invalid_grant.
            if (refuseRefresh ||
                lastTokenForm.value(QStringLiteral("refresh_token")) != QLatin1String("refresh+token/1"))
                return tokenError(400, "invalid_grant", "Token has been expired or revoked.");
            Response ok;
            ok.body = issueTokens(false);
            ok.headers = {{"Content-Type", "application/json"}};
            return ok;
        }
        // Any other grant, including a missing grant_type that reads as empty, answers
        // unsupported_grant_type.
        return tokenError(400, "unsupported_grant_type", "Invalid grant_type: " + grant.toStdString());
    }
    // Every other path, including unknown ones, goes to drive() and counts as a Drive request.
    return drive(request, url);
}

Response FakeGoogleServer::drive(const LoopbackHttpServer::Request &request, const QUrl &url)
{
    // The count and the Authorization header are recorded before the drop. drivePaths is appended
    // only after it, so dropped calls are absent from drivePaths but present in bearerTokens.
    ++driveRequests;
    bearerTokens.append(request.headers.value("authorization"));
    if (resetNextDriveCalls > 0) {
        --resetNextDriveCalls;
        return Response::dropped();
    }
    drivePaths.append(request.path);
    // The message and reason follow the status. A 429 or 403 uses throttleReason; any other
    // status, such as 503, answers "Backend Error" with backendError.
    if (throttleNextDriveCalls > 0) {
        --throttleNextDriveCalls;
        Response throttled =
            error(throttleStatus,
                  throttleStatus == 429   ? "Rate Limit Exceeded"
                  : throttleStatus == 403 ? "User Rate Limit Exceeded"
                                          : "Backend Error",
                  throttleStatus == 429 || throttleStatus == 403 ? throttleReason.constData() : "backendError");
        // Clearing retryAfter lets a test see how a client copes with a throttle that has no
        // Retry-After header.
        if (!retryAfter.isEmpty())
            throttled.headers.append({"Retry-After", retryAfter});
        return throttled;
    }
    // A 403 gets insufficientPermissions. Any other status falls to error()'s defaults, for
    // example 401 gives authError and 500 gives backendError.
    if (failNextDriveStatus) {
        const int status = std::exchange(failNextDriveStatus, 0);
        return error(status, status == 403 ? "Insufficient Permission" : "Request failed",
                     status == 403 ? "insufficientPermissions" : nullptr);
    }
    // Throttles and one-shot failures answer before this check, so they fire even without a valid
    // token. After endAccessTokenEarly() every call stops here until issueTokens() runs again.
    if (request.headers.value("authorization") != "Bearer " + lastAccessToken.toUtf8())
        return error(401, "Invalid Credentials");
    // Every call that passes the token check gets this truncated JSON, uploads included.
    if (malformedDriveJson) {
        Response broken;
        broken.body = "{\"files\": [";
        broken.headers = {{"Content-Type", "application/json"}};
        return broken;
    }
    const QUrlQuery query(url);
    const QString path = url.path();
    const QString uploadType = query.queryItemValue(QStringLiteral("uploadType"));
    // This also records the chunk PUTs and status queries of resumable sessions, because the
    // session address carries uploadType=resumable.
    if (path.startsWith(QLatin1String("/upload/")))
        uploadTypes.append(uploadType);
    if (path == QLatin1String("/drive/v3/about")) {
        if (aboutFails)
            return error(500, "Backend Error");
        return json(200, {{"user", {{"emailAddress", email.toStdString()}}}});
    }
    if (path == QLatin1String("/drive/v3/files") && request.method == "GET")
        return listing(query);
    if (path.startsWith(QLatin1String("/drive/v3/files/")) && request.method == "GET") {
        // mid(16) strips "/drive/v3/files/", leaving the file id.
        const File *file = fileById(path.mid(16));
        if (!file)
            return error(404, "File not found");
        // The content only when asked for; otherwise the file's metadata.
        if (query.queryItemValue(QStringLiteral("alt")) != QLatin1String("media"))
            return json(200, fileResource(*file));
        Response media;
        media.body = file->content;
        if (cutNextDownloads > 0) {
            --cutNextDownloads;
            ++cutsMade;
            // A cut answer stops after half its body. For example, a 1000-byte file stops after
            // 500 bytes.
            media.cutAfter = media.body.size() / 2;
        }
        return media;
    }
    if (path.startsWith(QLatin1String("/upload/drive/v3/files")) && uploadType == QLatin1String("resumable"))
        return request.method == "PUT" ? resumable(request, url) : startSession(request, url);
    // The size test comes before path routing, so it applies to multipart POSTs and media PATCHes
    // alike. A body of 5,000,001 bytes answers 413 with uploadTooLarge.
    if ((uploadType == QLatin1String("multipart") || uploadType == QLatin1String("media")) &&
        request.body.size() > simpleUploadLimit)
        return error(413, "Request Too Large: use a resumable upload", "uploadTooLarge");
    if (path == QLatin1String("/upload/drive/v3/files") && request.method == "POST") {
        // multipart/related: the JSON metadata part, then the media part.
        const QByteArray type = request.headers.value("content-type");
        // The delimiter is "--" followed by everything after "boundary=" in Content-Type.
        const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
        const qsizetype first = request.body.indexOf(boundary);
        const qsizetype second = request.body.indexOf(boundary, first + boundary.size());
        const qsizetype end = request.body.indexOf(boundary + "--", second + boundary.size());
        // The body needs the delimiter twice and then the closing delimiter with "--". If any of
        // the three is missing, the answer is 400.
        if (first < 0 || second < 0 || end < 0)
            return error(400, "Malformed multipart body");
        const QByteArray metaPart = request.body.mid(first, second - first);
        const QByteArray mediaPart = request.body.mid(second, end - second);
        // Each part's payload starts after the blank line that ends its headers.
        const QByteArray meta = metaPart.mid(metaPart.indexOf("\r\n\r\n") + 4).trimmed();
        QByteArray media = mediaPart.mid(mediaPart.indexOf("\r\n\r\n") + 4);
        // chop(2) removes the CRLF that comes before the next delimiter, leaving exactly the
        // uploaded bytes.
        media.chop(2);
        // With exceptions turned off, unparsable metadata does not throw.
        const auto metadata = nlohmann::ordered_json::parse(meta.toStdString(), nullptr, false);
        File file;
        // Ids come from m_nextId, which resumable completion shares, so ids stay unique across
        // both upload kinds.
        file.id = QStringLiteral("file-%1").arg(m_nextId++);
        file.name = QString::fromStdString(metadata.value("name", std::string()));
        file.parent = metadata.contains("parents") && !metadata["parents"].empty()
                          ? QString::fromStdString(metadata["parents"][0].get<std::string>())
                          : QString();
        file.content = media;
        // No name check is made, so two uploads of the same name make two files, and listing
        // returns both.
        files.append(file);
        return json(200, {{"id", file.id.toStdString()}});
    }
    if (path.startsWith(QLatin1String("/upload/drive/v3/files/")) && request.method == "PATCH") {
        // mid(23) strips "/upload/drive/v3/files/". The file's content becomes the request body
        // exactly as it came.
        File *file = fileById(path.mid(23));
        if (!file)
            return error(404, "File not found");
        file->content = request.body;
        return json(200, {{"id", file->id.toStdString()}});
    }
    return error(404, "Not found");
}

FakeGoogleServer::File *FakeGoogleServer::fileById(const QString &id)
{
    for (File &file : files) {
        if (file.id == id)
            return &file;
    }
    return nullptr;
}

// files.list as Drive answers it: the query's name, parent and trashed terms; files of the
// application-data folder only in its own space; pages of pageSize with a nextPageToken; and
// only the members that "fields" names.
Response FakeGoogleServer::listing(const QUrlQuery &query)
{
    ++listingRequests;
    const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    // Only the "trashed = false" term is read from q. The name and the parent are fixed in the
    // filter below.
    const bool excludeTrashed = q.contains(QStringLiteral("trashed = false"));
    // The spaces value is split on commas. Unless appDataFolder is one of the parts, nothing
    // matches.
    const bool appData = query.queryItemValue(QStringLiteral("spaces"), QUrl::FullyDecoded)
                             .split(QLatin1Char(','))
                             .contains(QStringLiteral("appDataFolder"));
    QList<const File *> matching;
    for (const File &file : std::as_const(files)) {
        // A file matches only with the fixed name and the appDataFolder parent, when the
        // appDataFolder space was asked for, and, if trashed files are excluded, when it is not
        // trashed.
        if (file.name != QLatin1String("drennvale_sync.enc") || file.parent != QLatin1String("appDataFolder") ||
            (excludeTrashed && file.trashed) || !appData)
            continue;
        matching.append(&file);
    }
    const QString token = query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
    qsizetype start = 0;
    qsizetype count = pageSize;
    // With emptyFirstPage, the request without a token gets no files, and a "page-0" token when
    // anything matches. The next request then starts at 0 with the full page size.
    if (token.isEmpty() && emptyFirstPage)
        count = 0;
    else if (!token.isEmpty())
        start = token.mid(5).toLongLong();
    const qsizetype end = std::min<qsizetype>(matching.size(), start + count);
    const QString fields = query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded);
    // fileFields is the text between "files(" and the next ")". For example,
    // "nextPageToken,files(id,name)" gives "id,name".
    const qsizetype open = fields.indexOf(QStringLiteral("files("));
    const QString fileFields =
        open < 0 ? QString() : fields.mid(open + 6, fields.indexOf(QLatin1Char(')'), open) - open - 6);
    // No fields means every member. Otherwise a member must be named with "," or ", " between
    // names, since splitting "id, name" on "," alone would give " name".
    const auto named = [&](const char *member) {
        return fields.isEmpty() || fileFields.split(QLatin1Char(',')).contains(QLatin1String(member)) ||
               fileFields.split(QStringLiteral(", ")).contains(QLatin1String(member));
    };
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    if ((fields.isEmpty() || fields.contains(QStringLiteral("nextPageToken"))) && end < matching.size())
        answer["nextPageToken"] = QStringLiteral("page-%1").arg(end).toStdString();
    // The files array is left out when fields names no files(...). For example,
    // fields="nextPageToken" answers without it.
    if (fields.isEmpty() || open >= 0) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (qsizetype i = start; i < end; ++i) {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            if (named("id"))
                entry["id"] = matching.at(i)->id.toStdString();
            if (named("name"))
                entry["name"] = matching.at(i)->name.toStdString();
            if (named("modifiedTime"))
                entry["modifiedTime"] = "2024-01-01T00:00:00Z";
            list.push_back(entry);
        }
        answer["files"] = list;
    }
    Response page = json(200, answer);
    // Widened after the dump, so the extra members follow "files".
    page.body = widenedGoogleAnswer(page.body, extraListingMembers);
    return page;
}

// The start of a resumable upload: POST (a new file, with its metadata) or PATCH (a file's
// content); the session's address comes back in "Location".
Response FakeGoogleServer::startSession(const LoopbackHttpServer::Request &request, const QUrl &url)
{
    Session session;
    if (request.method == "PATCH") {
        // A PATCH must name an existing file, or it gets 404 before any session exists.
        session.fileId = url.path().mid(23);
        if (!fileById(session.fileId))
            return error(404, "File not found");
    } else {
        // A POST body must be a JSON object. Its name and first parent are kept and used to create
        // the file when the session completes.
        const auto metadata = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
        if (!metadata.is_object())
            return error(400, "Invalid metadata");
        session.name = QString::fromStdString(metadata.value("name", std::string()));
        if (metadata.contains("parents") && metadata["parents"].is_array() && !metadata["parents"].empty())
            session.parent = QString::fromStdString(metadata["parents"][0].get<std::string>());
    }
    bool known = false;
    // The ok flag is false when the header is missing or not a number, and either answers 400. A
    // size of zero is accepted.
    session.size = request.headers.value("x-upload-content-length").toLongLong(&known);
    if (!known)
        return error(400, "X-Upload-Content-Length is missing");
    ++sessionsStarted;
    // Sessions are numbered session-1, session-2, and so on. The Location's uploadType=resumable
    // sends later PUTs to resumable().
    const QString id = QStringLiteral("session-%1").arg(m_nextSession++);
    m_sessions.insert(id, session);
    Response started = json(200, nlohmann::ordered_json::object());
    started.headers.append({"Location", (m_server.baseUrl() +
                                         QStringLiteral("/upload/drive/v3/files?uploadType=resumable&upload_id=") + id)
                                            .toUtf8()});
    return started;
}

// A chunk of a resumable upload ("Content-Range: bytes a-b/size"), or the question how much
// the session holds ("bytes */size"). Every chunk but the last is a multiple of 256 KiB; an
// unfinished session answers 308 with the "Range" it holds.
Response FakeGoogleServer::resumable(const LoopbackHttpServer::Request &request, const QUrl &url)
{
    const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("upload_id"));
    // Only a known session consumes endNextSessions, but an unknown id still answers 404. The
    // session is removed, so retries also get 404 until a new session starts.
    if (!m_sessions.contains(id) || endNextSessions > 0) {
        if (endNextSessions > 0) {
            --endNextSessions;
            m_sessions.remove(id);
        }
        return error(404, "Upload session not found");
    }
    Session &session = m_sessions[id];
    const QByteArray range = request.headers.value("content-range");
    // The answer is 308 with "bytes=0-N", where N is the held size minus one, and carries no Range
    // when nothing is held. For example, 524288 held bytes give bytes=0-524287.
    const auto incomplete = [&session] {
        Response more;
        more.status = 308;
        more.reason = "Resume Incomplete";
        if (!session.held.isEmpty())
            more.headers.append({"Range", "bytes=0-" + QByteArray::number(session.held.size() - 1)});
        return more;
    };
    const auto complete = [this, &session]() -> Response {
        File *file = session.fileId.isEmpty() ? nullptr : fileById(session.fileId);
        if (!file) {
            File created;
            created.id = QStringLiteral("file-%1").arg(m_nextId++);
            created.name = session.name;
            created.parent = session.parent;
            files.append(created);
            file = &files.last();
            session.fileId = file->id;
        }
        file->content = session.held;
        return json(200, fileResource(*file));
    };
    if (!range.startsWith("bytes "))
        return error(400, "Content-Range is missing");
    const QByteArray spec = range.mid(6);
    const qsizetype slash = spec.indexOf('/');
    // The total after the slash must equal the size declared when the session started.
    if (slash < 0 || spec.mid(slash + 1).toLongLong() != session.size)
        return error(400, "Content-Range does not match the upload's size");
    // A status query completes the upload when all bytes are held. Otherwise it reports the held
    // range with 308.
    if (spec.startsWith("*/"))
        return session.held.size() == session.size ? complete() : incomplete();
    // From "bytes 262144-524287/600000", first is 262144 and last is 524287, so length is 262144.
    const qint64 first = spec.left(spec.indexOf('-')).toLongLong();
    const qint64 last = spec.mid(spec.indexOf('-') + 1, slash - spec.indexOf('-') - 1).toLongLong();
    const qint64 length = last - first + 1;
    // A chunk must start exactly where the held bytes end, and its body must match its range. An
    // overlap, a gap or a resent chunk answers 400.
    if (first != session.held.size() || length != request.body.size())
        return error(400, "Content-Range does not follow what the session holds");
    // Only the final chunk, the one whose last byte is size minus one, may be of any length. With
    // a size of 600000, a 300000-byte first chunk answers invalidChunkSize.
    if (last + 1 < session.size && length % kDriveChunkUnit != 0)
        return error(400, "Chunk size must be a multiple of 256 KiB", "invalidChunkSize");
    // The middle byte is size/2. For a size of 600000 that is byte 300000, which the chunk
    // 262144-524287 holds, and middleCut limits this to once per session.
    const bool middle = cutMiddleChunks && !session.middleCut && first <= session.size / 2 && session.size / 2 <= last;
    if (cutNextChunks > 0 || middle) {
        if (middle)
            session.middleCut = true;
        else
            --cutNextChunks;
        ++cutsMade;
        session.held += request.body.left(length / 2 / kDriveChunkUnit * kDriveChunkUnit);
        return Response::dropped();
    }
    session.held += request.body;
    // Completion comes when the held bytes reach the declared size.
    return session.held.size() == session.size ? complete() : incomplete();
}
