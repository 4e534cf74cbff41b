/*
 * Stores the sync envelope as one file in the app folder of a OneDrive account through Microsoft
 * Graph, signing in with an authorisation-code flow with PKCE in the browser. connect builds the
 * authorize address, checks the returned state, exchanges the code and loads the profile label;
 * tokens, expiry and label are mirrored into the secure store so restoreSession can reload them.
 * Graph calls made through _authorizedRequest refresh once on a 401 and resend;
 * _refreshAccessToken forgets the sign-in only when the grant is gone or a new interactive sign-in
 * is demanded, and otherwise leaves the failure in m_refreshFailure for ensureAuthorized to
 * rethrow. Small uploads are one PUT, larger ones a resumable session sent in fragments.
 */
#include "services/cloud/OneDriveService.h"

#include "core/DebugLog.h"
#include "core/crypto/StrictText.h"
#include "platform/Clock.h"
#include "platform/SecureStore.h"
#include "services/cloud/BrowserSignIn.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/OAuthTokenError.h"
#include "services/cloud/Pkce.h"
#include "services/cloud/SignInAddress.h"
#include "services/sync/SyncEnvelope.h"

#include <QUrlQuery>
#include <algorithm>
#include <nlohmann/json.hpp>

// Secure-store keys: written as tokens and the profile arrive, read by restoreSession, and all
// four removed by forget.
const QString OneDriveService::kAccessTokenKey = QStringLiteral("onedrive_access_token");
const QString OneDriveService::kRefreshTokenKey = QStringLiteral("onedrive_refresh_token");
const QString OneDriveService::kExpiresAtKey = QStringLiteral("onedrive_expires_at");
const QString OneDriveService::kAccountLabelKey = QStringLiteral("onedrive_account_label");
// Sent both in the authorize address and in the code exchange, since the token endpoint requires
// the two to match.
const QString OneDriveService::kRedirectUri = QStringLiteral("drennvale://onedrive-auth");
// offline_access is the scope that makes the identity platform issue a refresh token.
const QString OneDriveService::kScopes = QStringLiteral("Files.ReadWrite.AppFolder offline_access User.Read");

namespace {

const QString kAuthorizePath = QStringLiteral("/common/oauth2/v2.0/authorize");
const QString kTokenPath = QStringLiteral("/common/oauth2/v2.0/token");
// $select limits the profile to the three fields tried as the account label.
const QString kProfilePath = QStringLiteral("/v1.0/me?$select=mail,userPrincipalName,displayName");
const QString kContentPath = QStringLiteral("/v1.0/me/drive/special/approot:/drennvale_sync.enc:/content");
const QString kSessionPath = QStringLiteral("/v1.0/me/drive/special/approot:/drennvale_sync.enc:/createUploadSession");

// Headers of both token requests, whose bodies CloudHttp::formBody builds.
const CloudHttp::Headers kFormHeaders = {{"Content-Type", "application/x-www-form-urlencoded"},
                                         {"Accept", "application/json"}};

// Error texts and log lines carry at most the first 1000 characters of a response body.
QString bodyText(const CloudHttpResponse &response)
{
    return QString::fromUtf8(response.body).left(1000);
}

// The identity platform's refusals that a new interactive sign-in answers (multi-factor,
// conditional access, consent).
bool asksForSignIn(const CloudHttpResponse &response)
{
    if (response.status != 400 && response.status != 401)
        return false;
    const auto json = CloudJson::parseObject(response.body);
    // A body that is not a JSON object, or has no "error", gives nothing, which matches none of
    // the three codes.
    const std::optional<QString> error = json ? CloudJson::text(*json, "error") : std::nullopt;
    return error == QStringLiteral("interaction_required") || error == QStringLiteral("consent_required") ||
           error == QStringLiteral("login_required");
}

// Where an upload session wants the next bytes: the start of the first of its
// "nextExpectedRanges" ("26-", "26-40"); nothing when it names none.
std::optional<qint64> nextExpectedByte(const QByteArray &body)
{
    const auto json = CloudJson::parseObject(body);
    if (!json)
        return std::nullopt;
    const auto ranges = json->find("nextExpectedRanges");
    if (ranges == json->end() || !ranges->is_array())
        return std::nullopt;
    std::optional<qint64> first;
    // The smallest start among the entries wins: ["40-", "26-30"] gives 26; entries that are not
    // strings or do not start with a number are skipped.
    for (const auto &range : *ranges) {
        if (!range.is_string())
            continue;
        const QString text = QString::fromStdString(range.get<std::string>());
        bool ok = false;
        // The text before the first '-' is the start: "26-40" gives 26, while "-5" gives an empty
        // text and fails to parse.
        const qint64 start = text.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (ok && start >= 0 && (!first || start < *first))
            first = start;
    }
    return first;
}

} // namespace

// The secure store, clock and browser are held by reference and must outlive the service; the HTTP
// client is built from the given limits and tuning.
OneDriveService::OneDriveService(SecureStore &keychain, const Clock &clock, QString clientId, BrowserSignIn &browser,
                                 OneDriveEndpoints endpoints, std::chrono::milliseconds requestLimit,
                                 std::chrono::milliseconds retryAfterCap, CloudHttpTuning httpTuning,
                                 OneDriveUploadTuning uploads)
    : m_keychain(keychain), m_clock(clock), m_clientId(std::move(clientId)), m_browser(browser),
      m_endpoints(std::move(endpoints)), m_http(requestLimit, retryAfterCap, httpTuning), m_uploads(uploads)
{
}

QString OneDriveService::_generateCodeVerifier()
{
    return Pkce::randomValue();
}

QString OneDriveService::_codeChallengeFor(const QString &verifier)
{
    return Pkce::challengeFor(verifier);
}

// Trailing slashes of the base path are dropped so that a base of "/proxy/" and the authorize path
// join as "/proxy/common/oauth2/v2.0/authorize" with one slash.
QUrl OneDriveService::identityUrl(const QString &path) const
{
    QUrl url = m_endpoints.identity;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

// The path and query are split at '?' because setPath would encode a '?' into the path: the
// profile path gives the path "/v1.0/me" and the query
// "$select=mail,userPrincipalName,displayName".
QUrl OneDriveService::graphUrl(const QString &pathAndQuery) const
{
    QUrl base = m_endpoints.graph;
    QString prefix = base.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    const qsizetype question = pathAndQuery.indexOf(QLatin1Char('?'));
    base.setPath(prefix + pathAndQuery.left(question < 0 ? pathAndQuery.size() : question));
    if (question >= 0)
        base.setQuery(pathAndQuery.mid(question + 1));
    return base;
}

QCoro::Task<void> OneDriveService::connect()
{
    if (!isConfigured())
        throw CloudNotConfiguredError(CloudProvider::oneDrive);
    // The verifier stays in this frame only, to be sent with the code; the authorize address
    // carries just its S256 challenge.
    const QString verifier = _generateCodeVerifier();
    const QString challenge = _codeChallengeFor(verifier);
    // A fresh random state per sign-in; a redirect carrying any other state is rejected below.
    const QString state = Pkce::randomValue();

    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), kRedirectUri},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), kScopes},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
        {QStringLiteral("state"), state},
    };
    const QUrl authorize = SignInAddress::build(identityUrl(kAuthorizePath), parameters);

    // Control returns here only with the redirect address that ended the browser sign-in.
    const QUrl redirect = co_await m_browser.authenticate(authorize, QStringLiteral("drennvale"));
    const QUrlQuery returned(redirect);
    if (returned.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        throw CloudStoreException(CloudStoreErrors::kOneDriveStateMismatch);
    const QString code = returned.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNoCode);
    co_await _exchangeCodeForTokens(code, verifier);
    // Cleared only after a successful exchange, so a failed connect leaves an earlier demand for a
    // new sign-in in place.
    m_signInRequired = false;
    // A refused profile request is only logged and does not undo the sign-in.
    co_await _fetchAndCacheProfile();
}

QCoro::Task<void> OneDriveService::_exchangeCodeForTokens(QString code, QString verifier)
{
    const QByteArray body = CloudHttp::formBody({{QStringLiteral("client_id"), m_clientId},
                                                 {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                 {QStringLiteral("code"), code},
                                                 {QStringLiteral("redirect_uri"), kRedirectUri},
                                                 {QStringLiteral("code_verifier"), verifier},
                                                 {QStringLiteral("scope"), kScopes}});
    // Sent once with plain send, without the retrying path used for Graph calls.
    const CloudHttpResponse response = co_await m_http.send("POST", identityUrl(kTokenPath), kFormHeaders, body);
    if (response.status != 200) {
        throw CloudStoreException((CloudStoreErrors::kOneDriveExchangeFailed + QString::number(response.status) +
                                   QStringLiteral("): ") + bodyText(response))
                                      .toStdString());
    }
    co_await _applyTokenResponse(response.body);
}

QCoro::Task<void> OneDriveService::_applyTokenResponse(QByteArray body)
{
    // A body that is not an object, or one without "access_token", fails before anything changes.
    const auto json = CloudJson::parseObject(body);
    const auto access = json ? CloudJson::text(*json, "access_token") : std::nullopt;
    if (!access)
        throw CloudStoreException(CloudStoreErrors::kOneDriveMissingAccessToken);
    m_accessToken = *access;
    // A response without a refresh token keeps the one already held.
    if (const auto refresh = CloudJson::text(*json, "refresh_token"))
        m_refreshToken = *refresh;
    const qint64 lifetime = CloudJson::integer(*json, "expires_in").value_or(kDefaultLifetimeSeconds);
    // Expiry is the clock's now plus the lifetime: an answer at 12:00:00 with "expires_in" 3600
    // expires at 13:00:00.
    m_expiry = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).addSecs(lifetime);
    // Memory is updated before the secure store, so a failing write leaves the new token in use
    // for this run only.
    co_await m_keychain.write(kAccessTokenKey, *m_accessToken);
    if (m_refreshToken)
        co_await m_keychain.write(kRefreshTokenKey, *m_refreshToken);
    co_await m_keychain.write(kExpiresAtKey, m_expiry->toString(Qt::ISODateWithMs));
}

QCoro::Task<bool> OneDriveService::_refreshAccessToken()
{
    // Reset first so a failure from an earlier attempt is never reported for this one.
    m_refreshFailure = nullptr;
    // Without a refresh token nothing is sent, nothing is forgotten and no failure is recorded.
    if (!m_refreshToken)
        co_return false;
    bool grantGone = false;
    try {
        const QByteArray body = CloudHttp::formBody({{QStringLiteral("client_id"), m_clientId},
                                                     {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                     {QStringLiteral("refresh_token"), *m_refreshToken},
                                                     {QStringLiteral("scope"), kScopes}});
        const CloudHttpResponse response = co_await m_http.send("POST", identityUrl(kTokenPath), kFormHeaders, body);
        if (response.status == 200) {
            co_await _applyTokenResponse(response.body);
            co_return true;
        }
        DebugLog::write(
            QStringLiteral("OneDrive token refresh failed: %1 %2").arg(response.status).arg(bodyText(response)));
        grantGone = OAuthTokenError::grantIsGone(response);
        // A demand for interactive sign-in is treated like a lost grant and also sets
        // m_signInRequired for callers to report.
        if (asksForSignIn(response)) {
            m_signInRequired = true;
            grantGone = true;
        }
        // Any other refusal is kept for ensureAuthorized to rethrow, while the tokens stay.
        if (!grantGone) {
            m_refreshFailure =
                std::make_exception_ptr(CloudStoreException(QStringLiteral("OneDrive token refresh failed (%1): %2")
                                                                .arg(response.status)
                                                                .arg(bodyText(response))
                                                                .toStdString()));
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("OneDrive token refresh error: ") + QString::fromUtf8(error.what()));
        // Any exception in the attempt, including a failing response body or secure-store write,
        // is kept and not thrown here.
        m_refreshFailure = std::current_exception();
    }
    // Only a grant that is gone for good ends the sign-in; a server or network failure keeps
    // the tokens for the next attempt.
    if (grantGone)
        co_await forget();
    co_return false;
}

// The caller's headers get the bearer on a copy, so the retry after a refresh carries only the new
// token rather than two.
QCoro::Task<CloudHttpResponse> OneDriveService::_authorizedRequest(QByteArray method, QUrl url,
                                                                   CloudHttp::Headers headers, QByteArray body,
                                                                   qint64 answerLimit, CloudRetryOptions options)
{
    CloudHttp::Headers first = headers;
    first.append(CloudHttp::bearerHeader(url, m_accessToken.value_or(QString())));
    CloudHttpResponse response = co_await m_http.sendRetrying(method, url, first, body, answerLimit, options);
    if (response.status != 401)
        co_return response;
    // Awaited into a variable: GCC 12 loses the awaiting frame of a co_await inside a condition.
    const bool refreshed = co_await _refreshAccessToken();
    // A demand for new sign-in ends the request with that error instead of returning the 401.
    if (m_signInRequired)
        throw CloudStoreException(CloudStoreErrors::kOneDriveSignInAgain);
    // When the refresh failed, the original 401 is returned for the caller's own status handling.
    if (!refreshed)
        co_return response;
    headers.append(CloudHttp::bearerHeader(url, m_accessToken.value_or(QString())));
    // Only one refresh per request: a second 401 is returned as it comes.
    CloudHttpResponse retried = co_await m_http.sendRetrying(method, url, headers, body, answerLimit, options);
    co_return retried;
}

QCoro::Task<void> OneDriveService::_fetchAndCacheProfile()
{
    const CloudHttpResponse response = co_await _authorizedRequest("GET", graphUrl(kProfilePath), {}, {});
    if (response.status == 200) {
        std::optional<QString> label;
        if (const auto json = CloudJson::parseObject(response.body)) {
            // The first present field wins, so an account without "mail" is labelled by its
            // userPrincipalName.
            static const char *const kLabelKeys[] = {"mail", "userPrincipalName", "displayName"};
            for (const char *key : kLabelKeys) {
                label = CloudJson::text(*json, key);
                if (label)
                    break;
            }
        }
        m_label = label;
        if (m_label)
            co_await m_keychain.write(kAccountLabelKey, *m_label);
    } else {
        // On failure the earlier label is kept and still handed to the notifier below.
        DebugLog::write(QStringLiteral("OneDrive: failed to fetch profile (%1)").arg(response.status));
    }
    m_user.setValue(m_label);
}

QCoro::Task<void> OneDriveService::restoreSession()
{
    if (!isConfigured())
        co_return;
    // Each value is reloaded whether present or not, so a missing key clears what memory held.
    m_accessToken = co_await m_keychain.read(kAccessTokenKey);
    m_refreshToken = co_await m_keychain.read(kRefreshTokenKey);
    const std::optional<QString> expiresAt = co_await m_keychain.read(kExpiresAtKey);
    m_expiry.reset();
    if (expiresAt) {
        const QDateTime parsed = QDateTime::fromString(*expiresAt, Qt::ISODateWithMs);
        // An unparsable expiry stays empty, which makes the next ensureAuthorized refresh before
        // any request.
        if (parsed.isValid())
            m_expiry = parsed;
    }
    m_label = co_await m_keychain.read(kAccountLabelKey);
    m_user.setValue(isSignedIn() ? m_label : std::nullopt);
}

QCoro::Task<void> OneDriveService::ensureAuthorized()
{
    if (!isConfigured())
        throw CloudNotConfiguredError(CloudProvider::oneDrive);
    if (!isSignedIn())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNotConnected);
    // With a margin of 300 seconds and expiry at 13:00:00, a call after 12:55:00 refreshes; one at
    // exactly 12:55:00 does not, since the test is strictly later.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    if (m_expiry && !(now > m_expiry->addSecs(-kRefreshMarginSeconds)))
        co_return;
    const bool refreshed = co_await _refreshAccessToken();
    if (refreshed)
        co_return;
    // A failure that says nothing about the sign-in is reported as what it is.
    if (m_refreshFailure)
        std::rethrow_exception(std::exchange(m_refreshFailure, nullptr));
    // Checked after a stored failure, so a network or server failure is never mistaken for a
    // demand to sign in again.
    if (m_signInRequired)
        throw CloudStoreException(CloudStoreErrors::kOneDriveSignInAgain);
    throw CloudStoreException(CloudStoreErrors::kOneDriveSessionExpired);
}

QCoro::Task<std::optional<QString>> OneDriveService::downloadBackup()
{
    // Only the sign-in is checked here; an expired token surfaces as a 401 that _authorizedRequest
    // refreshes.
    if (!isSignedIn())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNotAuthorized);
    // The progress scope ends on every exit, including the throws below.
    const TransferProgress::Scope end(m_progress);
    // A download cut short is fetched again, a few times (a GET changes nothing).
    CloudHttpResponse response;
    // Only CloudNetworkError is retried: with three attempts, the first two failures pause
    // backoff(1) and backoff(2) and the third is rethrown; any other exception propagates at once.
    for (int attempt = 1;; ++attempt) {
        try {
            response = co_await fetchContent();
            break;
        } catch (const CloudNetworkError &error) {
            if (attempt >= kDownloadAttempts)
                throw;
            DebugLog::write(QStringLiteral("OneDrive: download failed (%1), trying again").arg(error.what()));
        }
        co_await CloudHttp::pause(m_http.backoff(attempt), &m_progress);
    }
    // A missing file means no backup yet and is not an error.
    if (response.status == 404) {
        DebugLog::write(QStringLiteral("OneDrive: no existing backup found"));
        co_return std::nullopt;
    }
    if (response.status != 200) {
        throw CloudStoreException((CloudStoreErrors::kOneDriveDownloadFailed + QString::number(response.status) +
                                   QStringLiteral("): ") + bodyText(response))
                                      .toStdString());
    }
    // Invalid UTF-8 is refused rather than replaced, so a damaged backup is never handed on as
    // text.
    const std::optional<QString> text = StrictText::fromUtf8(response.body);
    if (!text)
        throw CloudStoreException("OneDrive backup is not valid UTF-8 text");
    co_return text;
}

QCoro::Task<CloudHttpResponse> OneDriveService::fetchContent()
{
    const QUrl content = graphUrl(kContentPath);
    CloudRetryOptions options;
    options.progress = &m_progress;
    options.transfer = true;
    // The answer is capped at the envelope's maximum size.
    CloudHttpResponse response = co_await _authorizedRequest("GET", content, {}, {}, SyncEnvelope::kMaxBytes, options);
    // Graph answers with a redirect to a short-lived address that carries its own
    // authorisation: followed once, for this request only, and without the token.
    if (const std::optional<QUrl> target = CloudHttp::redirectTarget(response, content)) {
        if (!CloudHttp::maySendBearerTo(*target)) {
            throw CloudStoreException((CloudStoreErrors::kOneDriveDownloadFailed + QString::number(response.status) +
                                       QStringLiteral("): the download address is not secure"))
                                          .toStdString());
        }
        // Sent without headers and directly through the client, so a 401 from this address is not
        // refreshed.
        response = co_await m_http.sendRetrying("GET", *target, {}, {}, SyncEnvelope::kMaxBytes, options);
    }
    co_return response;
}

QCoro::Task<void> OneDriveService::uploadBackup(QString envelope)
{
    if (!isSignedIn())
        throw CloudStoreException(CloudStoreErrors::kOneDriveNotAuthorized);
    const std::optional<QByteArray> content = StrictText::toUtf8(envelope);
    if (!content)
        throw CloudStoreException("The backup text cannot be encoded as UTF-8");
    const TransferProgress::Scope end(m_progress);
    // Only content larger than the simple limit uses a session; content of exactly that size still
    // goes in one PUT.
    if (content->size() > m_uploads.simpleUploadLimit) {
        co_await uploadInSession(*content);
        co_return;
    }
    const CloudHttp::Headers headers = {{"Content-Type", "text/plain"}};
    CloudRetryOptions options;
    options.progress = &m_progress;
    options.transfer = true;
    const CloudHttpResponse response =
        co_await _authorizedRequest("PUT", graphUrl(kContentPath), headers, *content, CloudHttp::kAnswerLimit, options);
    // Both 200 and 201 count as stored.
    if (response.status != 200 && response.status != 201)
        raiseUploadFailure(response);
}

// Always throws, with the status and up to 1000 characters of the body in the message.
void OneDriveService::raiseUploadFailure(const CloudHttpResponse &response) const
{
    throw CloudStoreException((CloudStoreErrors::kOneDriveUploadFailed + QString::number(response.status) +
                               QStringLiteral("): ") + bodyText(response))
                                  .toStdString());
}

QCoro::Task<QUrl> OneDriveService::createUploadSession()
{
    const CloudHttp::Headers headers = {{"Content-Type", "application/json"}};
    // The "replace" conflict behaviour lets the session overwrite an existing backup file.
    const QByteArray body = R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})";
    CloudRetryOptions options;
    options.progress = &m_progress;
    const CloudHttpResponse response =
        co_await _authorizedRequest("POST", graphUrl(kSessionPath), headers, body, CloudHttp::kAnswerLimit, options);
    if (response.status != 200)
        raiseUploadFailure(response);
    const auto json = CloudJson::parseObject(response.body);
    const std::optional<QString> address = json ? CloudJson::text(*json, "uploadUrl") : std::nullopt;
    // A strictly parsed address: a malformed value gives an invalid URL and is refused below.
    const QUrl session = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    // The address carries its own authorisation: only over a safe connection.
    if (!session.isValid() || !CloudHttp::maySendBearerTo(session)) {
        throw CloudStoreException((CloudStoreErrors::kOneDriveUploadFailed + QString::number(response.status) +
                                   QStringLiteral("): the upload address is not usable"))
                                      .toStdString());
    }
    co_return session;
}

QCoro::Task<bool> OneDriveService::sendFragments(QUrl session, QByteArray content)
{
    // With fragments of 10 bytes and 25 bytes in all, the ranges sent are "bytes 0-9/25", "bytes
    // 10-19/25" and "bytes 20-24/25"; the end of each range is inclusive.
    const qint64 total = content.size();
    qint64 offset = 0;
    int failures = 0;
    while (offset < total) {
        const qint64 length = std::min(m_uploads.fragmentBytes, total - offset);
        // No Authorization header: the session's address is its own, and Graph refuses a token there.
        const CloudHttp::Headers headers = {{"Content-Range", "bytes " + QByteArray::number(offset) + '-' +
                                                                  QByteArray::number(offset + length - 1) + '/' +
                                                                  QByteArray::number(total)}};
        CloudRetryOptions options;
        options.progress = &m_progress;
        options.transfer = true;
        options.once = true;
        options.offset = offset;
        options.total = total;
        std::exception_ptr cut;
        CloudHttpResponse response;
        try {
            response = co_await m_http.sendRetrying("PUT", session, headers, content.mid(offset, length),
                                                    CloudHttp::kAnswerLimit, options);
        } catch (const CloudNetworkError &) {
            cut = std::current_exception();
        }
        if (!cut) {
            // 200 or 201 means the whole file is stored; 404 means the session is gone and the
            // caller starts a new one.
            if (response.status == 200 || response.status == 201)
                co_return true;
            if (response.status == 404)
                co_return false;
            if (response.status == 202) {
                // The session's next expected byte, or the end of this fragment when it names
                // none, clamped to the content so an answer beyond it ends the loop.
                offset = std::clamp<qint64>(nextExpectedByte(response.body).value_or(offset + length), 0, total);
                // Failures count only in a row, so each accepted fragment restarts the count.
                failures = 0;
                continue;
            }
            // A 416 or a busy status goes to the recovery below; any other status fails the upload
            // at once.
            if (response.status != 416 && !CloudHttp::isBusyStatus(response.status))
                raiseUploadFailure(response);
        }
        // A cut, a range the session did not expect or a server failure: after a pause, ask
        // the session which bytes it still needs.
        if (++failures >= m_uploads.fragmentTries) {
            // The last cut is rethrown as it came; otherwise the last refusal is reported.
            if (cut)
                std::rethrow_exception(cut);
            raiseUploadFailure(response);
        }
        co_await CloudHttp::pause(m_http.backoff(failures), &m_progress);
        CloudHttpResponse state;
        try {
            // Asks the session which bytes it still needs; a cut here retries the same fragment at
            // the same offset.
            state = co_await m_http.send("GET", session);
        } catch (const CloudNetworkError &) {
            continue;
        }
        if (state.status == 404)
            co_return false;
        // A 200 without usable ranges leaves the offset where it was.
        if (state.status == 200) {
            if (const std::optional<qint64> next = nextExpectedByte(state.body))
                offset = std::clamp<qint64>(*next, 0, total);
        }
    }
    // Reached when a 202 or the session's answer moves the offset to the end of the content.
    co_return true;
}

QCoro::Task<void> OneDriveService::uploadInSession(QByteArray content)
{
    for (int start = 1;; ++start) {
        const QUrl session = co_await createUploadSession();
        // A new session starts from byte 0 and sends the whole content again.
        const bool done = co_await sendFragments(session, content);
        if (done)
            co_return;
        // Only a session that ended is started over, up to sessionStarts in all; any exception
        // from sending propagates at once.
        if (start >= m_uploads.sessionStarts) {
            throw CloudStoreException(std::string(CloudStoreErrors::kOneDriveUploadFailed) +
                                      "404): the upload session ended");
        }
        DebugLog::write(QStringLiteral("OneDrive: the upload session ended, starting a new one"));
    }
}

QCoro::Task<void> OneDriveService::forget()
{
    // Memory and the notifier are cleared before the secure store, so the service is signed out
    // even if a removal throws. m_signInRequired is left as it is, so ensureAuthorized can still
    // report that a new sign-in is needed.
    m_accessToken.reset();
    m_refreshToken.reset();
    m_expiry.reset();
    m_label.reset();
    m_user.setValue(std::nullopt);
    const QStringList keys = {kAccessTokenKey, kRefreshTokenKey, kExpiresAtKey, kAccountLabelKey};
    for (const QString &key : keys)
        co_await m_keychain.remove(key);
}

// Clears only the local tokens and label; nothing is sent to the identity platform.
QCoro::Task<void> OneDriveService::disconnect()
{
    co_await forget();
}
