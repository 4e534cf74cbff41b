#include "support/FakeMicrosoftServer.h"

#include "core/crypto/Digest.h"
#include "core/crypto/StrictText.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace {

using Response = LoopbackHttpServer::Response;

Response json(int status, const nlohmann::ordered_json &body)
{
    Response response;
    response.status = status;
    // Statuses below 300, such as 201 and 202, get the reason "OK".
    response.reason = status < 300 ? "OK" : "Error";
    response.body = QByteArray::fromStdString(body.dump());
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

Response graphError(int status, const char *code, const char *message)
{
    return json(status, {{"error", {{"code", code}, {"message", message}}}});
}

// The identity platform's error answer.
Response tokenError(int status, const char *error, int code, const char *description)
{
    // The numeric code appears twice: as a prefix of error_description and as the only entry of
    // error_codes. The timestamp and ids are fixed.
    return json(status, {{"error", error},
                         {"error_description", std::string("AADSTS") + std::to_string(code) + ": " + description},
                         {"error_codes", {code}},
                         {"timestamp", "2024-01-01 00:00:00Z"},
                         {"trace_id", "00000000-0000-0000-0000-000000000001"},
                         {"correlation_id", "00000000-0000-0000-0000-000000000002"}});
}

Response throttled(int status, const QByteArray &retryAfter)
{
    // A 429 answers activityLimitReached. Any other status answers serviceNotAvailable with that
    // status.
    Response response = status == 429 ? graphError(429, "activityLimitReached", "Too many requests")
                                      : graphError(status, "serviceNotAvailable", "Service unavailable");
    if (!retryAfter.isEmpty())
        response.headers.append({"Retry-After", retryAfter});
    return response;
}

// Decodes a form body the strict way: "+" is a plus, never a blank.
QHash<QString, QString> form(const QByteArray &body)
{
    QHash<QString, QString> fields;
    // Pairs without "=" are skipped, and a repeated key keeps its last value. Only %XX escapes are
    // decoded, so a plus arrives as a plus.
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
    }
    return fields;
}

// Both paths name the one fixed file under approot. Any other item name falls through to 404.
const QString kContentPath = QStringLiteral("/graph/v1.0/me/drive/special/approot:/drennvale_sync.enc:/content");
const QString kSessionPath =
    QStringLiteral("/graph/v1.0/me/drive/special/approot:/drennvale_sync.enc:/createUploadSession");
// 320 KiB is 327680 bytes. Every upload fragment except the last must be a whole multiple of this.
constexpr qint64 kFragmentUnit = 320 * 1024;

// What an upload session still needs, as Graph answers it.
Response expectedRanges(int status, qint64 held)
{
    // There is one entry, open-ended from the held size. For example, 655360 held bytes give
    // ["655360-"].
    return json(status, {{"expirationDateTime", "2030-01-01T00:00:00Z"},
                         {"nextExpectedRanges", {QByteArray::number(held).toStdString() + "-"}}});
}

} // namespace

FakeMicrosoftServer::FakeMicrosoftServer()
    : m_server([this](const LoopbackHttpServer::Request &r) { return handle(r); }),
      m_downloads([this](const LoopbackHttpServer::Request &r) { return download(r); }, nullptr,
                  QHostAddress(QStringLiteral("127.0.0.2")))
{
}

Response FakeMicrosoftServer::issueTokens(bool withRefreshToken)
{
    // A malformed answer is sent without counting or replacing the token, so lastAccessToken keeps
    // its earlier value.
    if (malformedTokenJson) {
        Response broken;
        broken.body = "{\"access_token\": ";
        broken.headers = {{"Content-Type", "application/json"}};
        return broken;
    }
    ++m_issued;
    // The token holds a "+", so a client must send it unchanged in the Authorization header to
    // match below.
    lastAccessToken = QStringLiteral("ms-access+%1").arg(m_issued);
    nlohmann::ordered_json body = {{"token_type", "Bearer"},
                                   {"scope", "Files.ReadWrite.AppFolder User.Read"},
                                   {"expires_in", expiresIn},
                                   {"ext_expires_in", expiresIn},
                                   {"access_token", lastAccessToken.toStdString()}};
    if (withRefreshToken)
        body["refresh_token"] = refreshToken.toStdString();
    return json(200, body);
}

Response FakeMicrosoftServer::handle(const LoopbackHttpServer::Request &request)
{
    const QUrl url = QUrl::fromEncoded(request.path);
    if (url.path() == QLatin1String("/common/oauth2/v2.0/authorize") && request.method == "GET") {
        const QUrlQuery query(url);
        // The map is cleared first, so it shows only the latest authorize request, with every
        // query item decoded.
        lastAuthorizeQuery.clear();
        for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
            lastAuthorizeQuery.insert(name, value);
        m_challenges.insert(code, lastAuthorizeQuery.value(QStringLiteral("code_challenge")));
        QUrl back(lastAuthorizeQuery.value(QStringLiteral("redirect_uri")));
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                         lastAuthorizeQuery.value(QStringLiteral("state")))));
        back.setQuery(answer.query(QUrl::FullyEncoded), QUrl::StrictMode);
        Response redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers = {{"Location", back.toEncoded()}};
        return redirect;
    }
    if (url.path() == QLatin1String("/common/oauth2/v2.0/token") && request.method == "POST")
        return token(request);
    if (url.path().startsWith(QLatin1String("/graph/")))
        return graphCall(request, url);
    return graphError(404, "itemNotFound", "No such endpoint");
}

Response FakeMicrosoftServer::download(const LoopbackHttpServer::Request &request)
{
    // Upload sessions share this host and are handled before the download counter.
    if (request.path.startsWith("/up/"))
        return uploadSession(request);
    ++downloadRequests;
    // The address is its own authorisation; a bearer token sent along is refused.
    if (request.headers.contains("authorization"))
        return json(401, {{"error", {{"code", "unauthenticated"}, {"message", "Authorization is not accepted here"}}}});
    // The throttle is applied before the path check, so it answers any request on this host
    // outside /up/.
    if (throttleNextDownloads > 0) {
        --throttleNextDownloads;
        return throttled(throttleStatus, retryAfter);
    }
    // Only GET under /y4m/ serves the file. The rest of the path is not compared, so any /y4m/
    // address returns the current content.
    if (!request.path.startsWith("/y4m/") || request.method != "GET")
        return graphError(404, "itemNotFound", "No such download");
    if (!content)
        return graphError(404, "itemNotFound", "The resource could not be found.");
    Response media;
    media.body = *content;
    media.headers = {{"Content-Type", "application/octet-stream"}};
    if (cutNextGraphBodies > 0 || cutNextDownloads > 0) {
        // cutNextDownloads is consumed before cutNextGraphBodies. With one of each pending, the
        // first download uses the former and the second the latter.
        --(cutNextDownloads > 0 ? cutNextDownloads : cutNextGraphBodies);
        ++cutsMade;
        media.cutAfter = media.body.size() / 2;
    }
    return media;
}

Response FakeMicrosoftServer::token(const LoopbackHttpServer::Request &request)
{
    // Dropped, failed and rejected token requests all count here.
    ++tokenRequests;
    if (resetNextTokenCalls > 0) {
        --resetNextTokenCalls;
        return Response::dropped();
    }
    if (failNextTokenStatus) {
        const int status = std::exchange(failNextTokenStatus, 0);
        return tokenError(status, "temporarily_unavailable", 50196, "The server is temporarily unavailable.");
    }
    lastTokenContentType = request.headers.value("content-type");
    // A content type that starts with form-urlencoded passes, so
    // "application/x-www-form-urlencoded; charset=UTF-8" is accepted.
    if (!lastTokenContentType.startsWith("application/x-www-form-urlencoded"))
        return tokenError(400, "invalid_request", 900144, "The request body must contain the 'grant_type' parameter.");
    lastTokenForm = form(request.body);
    const QString grant = lastTokenForm.value(QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        const QString sent = lastTokenForm.value(QStringLiteral("code"));
        const QString verifier = lastTokenForm.value(QStringLiteral("code_verifier"));
        if (!m_challenges.contains(sent) ||
            StrictText::toBase64Url(Digest::sha256(verifier.toUtf8())) != m_challenges.value(sent))
            return tokenError(400, "invalid_grant", 50148, "The code_verifier does not match the code_challenge.");
        // The challenge is removed after success, so a second exchange of the same code answers
        // invalid_grant.
        m_challenges.remove(sent);
        return issueTokens(true);
    }
    if (grant == QLatin1String("refresh_token")) {
        // Counted only after the content-type check, so a refresh refused for its content type
        // does not count.
        ++refreshRequests;
        // exchange makes this one-shot, and it is answered before the scope and token checks.
        if (std::exchange(refreshNeedsInteraction, false)) {
            return tokenError(400, "interaction_required", 50076,
                              "Due to a configuration change made by your administrator, or because you moved to a "
                              "new location, you must use multi-factor authentication to access the resource.");
        }
        // The scope must be named again on a refresh.
        if (!lastTokenForm.value(QStringLiteral("scope")).contains(QStringLiteral("Files.ReadWrite.AppFolder")))
            return tokenError(400, "invalid_request", 90014, "The request body must contain the 'scope' parameter.");
        // The refresh must present the current refreshToken value.
        if (refuseRefresh || lastTokenForm.value(QStringLiteral("refresh_token")) != refreshToken)
            return tokenError(400, "invalid_grant", 70000, "The provided grant has expired or been revoked.");
        // With refreshWithoutNewRefreshToken set, the answer leaves out refresh_token, and the
        // client must keep the one it had.
        return issueTokens(!refreshWithoutNewRefreshToken);
    }
    return tokenError(400, "unsupported_grant_type", 70003, "The app requested an unsupported grant type.");
}

Response FakeMicrosoftServer::graphCall(const LoopbackHttpServer::Request &request, const QUrl &url)
{
    Response response = graphAnswer(request, url);
    // A redirect carries no body to cut; the download host's answer does.
    if (cutNextGraphBodies > 0 && !response.hang && !response.reset && response.status != 302) {
        --cutNextGraphBodies;
        ++cutsMade;
        response.cutAfter = response.body.size() / 2;
    }
    return response;
}

Response FakeMicrosoftServer::graphAnswer(const LoopbackHttpServer::Request &request, const QUrl &url)
{
    ++graphRequests;
    // The order is hang, drop, throttle, one-shot failure, and then the token check. These
    // switches therefore fire whatever token was sent.
    if (hangNextGraphCalls > 0) {
        --hangNextGraphCalls;
        Response hang;
        hang.hang = true;
        return hang;
    }
    if (resetNextGraphCalls > 0) {
        --resetNextGraphCalls;
        return Response::dropped();
    }
    if (throttleNextGraphCalls > 0) {
        --throttleNextGraphCalls;
        return throttled(throttleStatus, retryAfter);
    }
    if (failNextGraphStatus) {
        const int status = std::exchange(failNextGraphStatus, 0);
        return graphError(status, status == 403 ? "accessDenied" : "generalException",
                          status == 403 ? "Access denied" : "Request failed");
    }
    // The empty test matters because, before any token is issued, a header of "Bearer " alone
    // would otherwise match.
    if (lastAccessToken.isEmpty() || request.headers.value("authorization") != "Bearer " + lastAccessToken.toUtf8())
        return graphError(401, "InvalidAuthenticationToken", "Access token has expired or is not yet valid.");
    const QString path = url.path();
    if (path == QLatin1String("/graph/v1.0/me") && request.method == "GET") {
        if (malformedProfileJson) {
            Response broken;
            broken.body = "{\"mail\": ";
            broken.headers = {{"Content-Type", "application/json"}};
            return broken;
        }
        return json(200, {{"mail", mail.toStdString()}, {"userPrincipalName", "upn@example.org"}});
    }
    if (path == kContentPath && request.method == "GET") {
        if (!content)
            return graphError(404, "itemNotFound", "The resource could not be found.");
        Response redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        // Without downloadLocation, the address is the download host plus "/y4m/" and the hex of
        // the current token, so each new token gives a new address.
        redirect.headers = {{"Location", downloadLocation.value_or(m_downloads.baseUrl().toUtf8() + "/y4m/" +
                                                                   lastAccessToken.toUtf8().toHex())}};
        return redirect;
    }
    if (path == kSessionPath && request.method == "POST") {
        // The body must be a JSON object but is not read further. The session's total size comes
        // from the fragments' Content-Range.
        const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object())
            return graphError(400, "invalidRequest", "The request body is not JSON");
        ++sessionsStarted;
        // The id is both the path on the download host and the key of m_sessions.
        const QByteArray id = "/up/session-" + QByteArray::number(m_nextSession++);
        m_sessions.insert(id, Session{});
        return json(200, {{"uploadUrl", (m_downloads.baseUrl().toUtf8() + id).toStdString()},
                          {"expirationDateTime", "2030-01-01T00:00:00Z"},
                          {"nextExpectedRanges", {"0-"}}});
    }
    if (path == kContentPath && request.method == "PUT") {
        ++simpleUploads;
        if (request.body.size() > simpleUploadLimit)
            return graphError(413, "requestTooLarge", "Simple upload is limited to 4 MB; use an upload session");
        // A first upload answers 201, and a replacement answers 200.
        const bool created = !content;
        content = request.body;
        return json(created ? 201 : 200, {{"id", "item-1"}, {"name", "drennvale_sync.enc"}});
    }
    return graphError(404, "itemNotFound", "No such endpoint");
}

// An upload session's address on the download host: PUT a fragment ("Content-Range: bytes
// a-b/size", every fragment but the last a multiple of 320 KiB, no Authorization header), or GET
// what it still needs. The last fragment completes the file.
Response FakeMicrosoftServer::uploadSession(const LoopbackHttpServer::Request &request)
{
    // An Authorization header answers 401 before the session is looked up, even on a GET.
    if (request.headers.contains("authorization"))
        return graphError(401, "unauthenticated", "Authorization is not accepted on an upload session");
    const auto found = m_sessions.find(request.path);
    if (found == m_sessions.end())
        return graphError(404, "itemNotFound", "The upload session was not found");
    Session &session = *found;
    // A GET reports what the session still needs and changes nothing.
    if (request.method == "GET")
        return expectedRanges(200, session.held.size());
    if (request.method != "PUT")
        return graphError(405, "invalidRequest", "Method not allowed");
    ++fragmentRequests;
    // Only PUTs consume endNextSessions. The session is erased, so retries and GETs on it also get
    // 404.
    if (endNextSessions > 0) {
        --endNextSessions;
        m_sessions.erase(found);
        return graphError(404, "itemNotFound", "The upload session was not found");
    }
    const QByteArray range = request.headers.value("content-range");
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    // The header needs "bytes ", a dash, and a slash after the dash. Otherwise the answer is 400.
    if (!range.startsWith("bytes ") || dash < 0 || slash < dash)
        return graphError(400, "invalidRequest", "Content-Range is missing");
    const qint64 first = range.mid(6, dash - 6).toLongLong();
    const qint64 last = range.mid(dash + 1, slash - dash - 1).toLongLong();
    const qint64 size = range.mid(slash + 1).toLongLong();
    // Once a total is recorded, a fragment naming a different total answers 400.
    if (session.size >= 0 && size != session.size)
        return graphError(400, "invalidRange", "The size changed");
    session.size = size;
    // A fragment that does not start where the held bytes end answers 416, not 400.
    if (first != session.held.size())
        return graphError(416, "invalidRange", "The range does not follow what the session holds");
    const qint64 length = last - first + 1;
    // Only the fragment ending at size minus one may be of any length. With a size of 1000000,
    // 0-327679 is accepted and 0-499999 is refused.
    if (length != request.body.size() || (last + 1 < size && length % kFragmentUnit != 0))
        return graphError(400, "invalidRange", "Fragments must be a multiple of 320 KiB");
    // The middle byte is size/2, and middleCut limits the cut to the first fragment that holds it.
    const bool middle = cutMiddleFragments && !session.middleCut && first <= size / 2 && size / 2 <= last;
    if (cutNextFragments > 0 || middle) {
        if (middle)
            session.middleCut = true;
        else
            --cutNextFragments;
        ++cutsMade;
        // Exactly half the fragment is kept, not rounded to 320 KiB units. The client must then
        // GET the next expected range before resuming.
        session.held += request.body.left(length / 2);
        return Response::dropped();
    }
    session.held += request.body;
    if (session.held.size() < size)
        return expectedRanges(202, session.held.size());
    const bool created = !content;
    content = session.held;
    // The session ends on completion, so later GETs or PUTs on its address answer 404.
    m_sessions.erase(found);
    return json(created ? 201 : 200, {{"id", "item-1"}, {"name", "drennvale_sync.enc"}});
}
