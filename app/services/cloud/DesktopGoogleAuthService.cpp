/*
 * Implements the desktop Google sign-in around one GoogleAuthorizedClient held in m_client.
 * initialize runs a single keychain restore per run and shares it among concurrent callers;
 * connect runs the browser consent flow through a loopback listener, exchanges the code, finds the
 * account email and saves the tokens. adoptClient installs a client and wires its renewals back
 * into the keychain and its refused refresh into disconnect, while dropClient closes and detaches
 * the old one. The silent and authorised accessors only ever trigger the restore, never the
 * consent flow.
 */
#include "services/cloud/DesktopGoogleAuthService.h"

#include "core/DebugLog.h"
#include "core/crypto/StrictText.h"
#include "platform/Clock.h"
#include "platform/SecureStore.h"
#include "services/cloud/CloudJson.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/GoogleAuthorizedClient.h"
#include "services/cloud/GoogleDriveClient.h"
#include "services/cloud/OAuthLoopbackListener.h"
#include "services/cloud/Pkce.h"
#include "services/cloud/SignInAddress.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

// _clearStoredCredentials removes all five entries, and the restore accepts the others only when
// the client-id entry equals the build's id.
const QString DesktopGoogleAuthService::kAccessTokenKey = QStringLiteral("drennvale_windows_google_access_token");
const QString DesktopGoogleAuthService::kExpiresAtKey = QStringLiteral("drennvale_windows_google_expires_at");
const QString DesktopGoogleAuthService::kRefreshTokenKey = QStringLiteral("drennvale_windows_google_refresh_token");
const QString DesktopGoogleAuthService::kUserEmailKey = QStringLiteral("drennvale_windows_google_user_email");
const QString DesktopGoogleAuthService::kClientIdKey = QStringLiteral("drennvale_windows_google_client_id");
// Joined with spaces for the scope parameter and stamped on every credential set, restored or new.
const QStringList DesktopGoogleAuthService::kScopes = {QStringLiteral("https://www.googleapis.com/auth/drive.appdata"),
                                                       QStringLiteral("email")};
// Shown and saved as the account when neither the ID token nor the Drive about call yields an
// email.
const QString DesktopGoogleAuthService::kFallbackAccount = QStringLiteral("Google Account");

namespace {

void logSignIn(const QString &message)
{
    DebugLog::write(QStringLiteral("DesktopGoogleAuthService: ") + message);
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Clears a flag on every way out of a scope.
struct FlagGuard {
    bool &flag;
    ~FlagGuard() { flag = false; }
};

} // namespace

DesktopGoogleAuthService::BrowserOpener DesktopGoogleAuthService::systemBrowser()
{
    // A false result makes connect throw instead of waiting for a callback that cannot come.
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// m_http is built from m_options and m_tokens from m_http, m_clock and m_options, so the header
// must keep declaring those members in that order.
DesktopGoogleAuthService::DesktopGoogleAuthService(SecureStore &keychain, const Clock &clock,
                                                   GoogleClientRegistration client, BrowserOpener openBrowser,
                                                   Options options, QObject *parent)
    : QObject(parent), m_keychain(keychain), m_clock(clock), m_clientId(client.clientId),
      m_openBrowser(std::move(openBrowser)), m_options(std::move(options)),
      m_http(m_options.requestLimit, m_options.retryAfterCap, m_options.httpTuning),
      m_tokens(m_http, m_clock, m_options.endpoints.token, std::move(client))
{
}

DesktopGoogleAuthService::~DesktopGoogleAuthService()
{
    // A consent wait still running at destruction is told to cancel; the QPointer is null once the
    // listener is gone.
    if (m_pendingListener)
        m_pendingListener->cancel();
}

QCoro::Task<void> DesktopGoogleAuthService::initialize(QString)
{
    if (m_restoreDone)
        co_return;
    // A caller arriving during the restore waits for restoreFinished instead of reading the
    // keychain again; callers after completion return at once.
    if (m_restoreStarted) {
        co_await qCoro(this, &DesktopGoogleAuthService::restoreFinished);
        co_return;
    }
    m_restoreStarted = true;
    try {
        co_await _restoreSavedSession();
    } catch (const std::exception &error) {
        logSignIn(QStringLiteral("initialize error -> ") + errorText(error));
    }
    m_restoreDone = true;
    // restoreFinished wakes the waiting callers before screens hear signInChanged.
    emit restoreFinished();
    emit signInChanged();
}

QCoro::Task<void> DesktopGoogleAuthService::_restoreSavedSession()
{
    // Without a registration there is nothing this build may use or send.
    if (!isConfigured())
        co_return;
    try {
        // A missing entry counts as an empty id and so mismatches any configured id; a first run
        // with no stored id therefore clears whatever tokens remain.
        const std::optional<QString> storedClientId = co_await m_keychain.read(kClientIdKey);
        if (storedClientId.value_or(QString()) != m_clientId) {
            // Tokens of another client registration are never reused.
            logSignIn(QStringLiteral("Client ID mismatch (%1 vs %2), clearing stale tokens.")
                          .arg(storedClientId.value_or(QStringLiteral("null")), m_clientId));
            co_await _clearStoredCredentials();
            co_return;
        }
        const std::optional<QString> refreshToken = co_await m_keychain.read(kRefreshTokenKey);
        // Without a refresh token there is no session to restore; a stored access token alone is
        // not used.
        if (!refreshToken || refreshToken->isEmpty())
            co_return;
        const std::optional<QString> accessToken = co_await m_keychain.read(kAccessTokenKey);
        const std::optional<QString> expiresAt = co_await m_keychain.read(kExpiresAtKey);
        const std::optional<QString> email = co_await m_keychain.read(kUserEmailKey);

        GoogleCredentials credentials;
        credentials.accessToken = accessToken.value_or(QString());
        // Read as ISO with milliseconds, the form _saveCredentials writes.
        QDateTime expiry = expiresAt ? QDateTime::fromString(*expiresAt, Qt::ISODateWithMs) : QDateTime();
        // Without a readable expiry the first request refreshes.
        if (!expiry.isValid())
            expiry = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC).addSecs(-60);
        credentials.expiry = expiry.toUTC();
        credentials.refreshToken = *refreshToken;
        credentials.scopes = kScopes;
        // saveRenewedCredentials reads m_email each time a renewal is saved.
        m_email = email;
        // The prefix labels log lines for failed saves of this client's later renewals.
        adoptClient(std::make_unique<GoogleAuthorizedClient>(m_http, m_clock, m_tokens, credentials),
                    "auto-refresh error -> ");
        // The stored email may be absent even when the session restores.
        m_user.setValue(email);
        logSignIn(QStringLiteral("Session restored successfully."));
    } catch (const std::exception &error) {
        logSignIn(QStringLiteral("failed to restore session -> ") + errorText(error));
    }
}

void DesktopGoogleAuthService::adoptClient(std::unique_ptr<GoogleAuthorizedClient> client,
                                           const char *updateErrorPrefix)
{
    // The previous client is dropped first so its signals stop reaching this object.
    dropClient();
    m_client = std::move(client);
    m_updateErrorPrefix = QString::fromLatin1(updateErrorPrefix);
    QObject::connect(m_client.get(), &GoogleAuthorizedClient::credentialsUpdated, this,
                     [this] { (void)saveRenewedCredentials(); });
    QObject::connect(m_client.get(), &GoogleAuthorizedClient::refreshRefused, this,
                     &DesktopGoogleAuthService::onRefreshRefused, Qt::QueuedConnection);
}

QCoro::Task<void> DesktopGoogleAuthService::saveRenewedCredentials()
{
    // Runs detached: everything it needs is read from members, not taken as parameters.
    if (!m_client)
        co_return;
    // Copied before the first await, so a client replaced meanwhile does not change what is
    // written.
    const GoogleCredentials credentials = m_client->credentials();
    const QString prefix = m_updateErrorPrefix;
    try {
        co_await _saveCredentials(credentials, m_email.value_or(QString()), m_clientId);
    } catch (const std::exception &error) {
        logSignIn(prefix + errorText(error));
    }
}

void DesktopGoogleAuthService::dropClient()
{
    if (!m_client)
        return;
    m_client->close();
    // Disconnecting keeps a late renewal or refusal of the old client from writing over or ending
    // the new session.
    QObject::disconnect(m_client.get(), nullptr, this, nullptr);
    // A request of the old client may still be on its way out; it ends on its own.
    m_client.release()->deleteLater();
}

void DesktopGoogleAuthService::onRefreshRefused()
{
    // Google refused the refresh token for good: the saved sign-in can never work again.
    if (!m_client)
        return;
    logSignIn(QStringLiteral("refresh token refused, signing out."));
    (void)disconnect();
}

QCoro::Task<void> DesktopGoogleAuthService::connect(QString)
{
    // A second connect while one runs returns at once without waiting for it.
    if (m_connecting)
        co_return;
    if (!isConfigured())
        throw CloudNotConfiguredError(CloudProvider::googleDrive);
    m_connecting = true;
    emit signInChanged();
    // The guard resets m_connecting however the coroutine ends.
    FlagGuard guard{m_connecting};
    try {
        // Throws when the port is taken, the browser cannot open, the wait times out or no code
        // comes back; the catch below logs and rethrows.
        GoogleCredentials credentials = co_await runConsentFlow();
        auto client = std::make_unique<GoogleAuthorizedClient>(m_http, m_clock, m_tokens, credentials);
        std::optional<QString> email = _extractEmailFromIdToken(credentials.idToken);
        // The ID token's claim is preferred; a failure of the Drive lookup yields no email rather
        // than an error.
        if (!email || email->isEmpty())
            email = co_await _fetchEmailFromDrive(client.get());
        const QString account = email && !email->isEmpty() ? *email : kFallbackAccount;
        // Installed only after the consent flow and email lookup, so a failed flow leaves any
        // earlier client in place.
        adoptClient(std::move(client), "credential update error -> ");
        m_email = account;
        m_user.setValue(account);
        // _saveCredentials logs its own errors, so a keychain failure still leaves the session
        // connected.
        co_await _saveCredentials(m_client->credentials(), account, m_clientId);
        logSignIn(QStringLiteral("Connected successfully."));
    } catch (const std::exception &error) {
        logSignIn(QStringLiteral("connect failed -> ") + errorText(error));
        emit signInChanged();
        throw;
    }
    emit signInChanged();
}

QCoro::Task<GoogleCredentials> DesktopGoogleAuthService::runConsentFlow()
{
    // A fresh verifier and state for each attempt; the listener is given the state to match
    // against.
    const Pkce pkce = Pkce::generate();
    // The listener closes on every way out of this frame, so the next sign-in can bind the port.
    auto listener = std::make_unique<OAuthLoopbackListener>(pkce.state);
    // Fails when the port (8585 by default) cannot be bound.
    if (!listener->listen(m_options.port))
        throw CloudNetworkError(CloudStoreErrors::kGoogleListenerBusy + std::to_string(m_options.port));
    // Exposed so the destructor can cancel the wait; on an early throw the listener is destroyed
    // with its unique_ptr and the QPointer empties itself.
    m_pendingListener = listener.get();
    const QString redirectUri = listener->redirectUri();

    const QList<std::pair<QString, QString>> parameters = {
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), kScopes.join(QLatin1Char(' '))},
        {QStringLiteral("code_challenge"), pkce.challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), pkce.state},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
    };
    const QUrl consent = SignInAddress::build(m_options.endpoints.authorization, parameters);

    if (!m_openBrowser || !m_openBrowser(consent))
        throw CloudStoreException(CloudStoreErrors::kGoogleLaunchBrowser +
                                  consent.toString(QUrl::FullyEncoded).toStdString());

    const std::optional<QUrlQuery> callback = co_await listener->waitForCallback(m_options.consentLimit);
    // Cleared before closing, so the destructor no longer reaches this listener.
    m_pendingListener = nullptr;
    listener->close();
    if (!callback) {
        // An empty result means the limit passed; the default 180000 ms reads as 180 seconds.
        throw CloudNetworkError(CloudStoreErrors::kGoogleConsentTimeout +
                                std::to_string(m_options.consentLimit.count() / 1000) + " seconds");
    }
    // The listener hands on only the callback with the state sent (a code or an error answer).
    const QString code = callback->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // An error answer carries no code and ends here.
    if (code.isEmpty())
        throw CloudStoreException(CloudStoreErrors::kGoogleNoCode);
    // The verifier answers the challenge sent in the address, and the redirect address must equal
    // the one sent.
    GoogleCredentials credentials = co_await m_tokens.exchangeCode(code, pkce.verifier, redirectUri);
    credentials.scopes = kScopes;
    co_return credentials;
}

std::optional<QString> DesktopGoogleAuthService::_extractEmailFromIdToken(const QString &idToken)
{
    // An ID token is header.payload.signature; the payload is decoded here without checking the
    // signature.
    if (idToken.isEmpty() || !idToken.contains(QLatin1Char('.')))
        return std::nullopt;
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    QString payload = parts.at(1);
    // Trailing '=' padding is stripped before the base64url decode.
    while (payload.endsWith(QLatin1Char('=')))
        payload.chop(1);
    const auto bytes = StrictText::fromBase64Url(payload);
    // Each stage yields nothing on failure, so bad base64, invalid UTF-8 or a non-object all reach
    // the single log line.
    const auto text = bytes ? StrictText::fromUtf8(*bytes) : std::nullopt;
    const auto json = text ? CloudJson::parseObject(text->toUtf8()) : std::nullopt;
    if (!json) {
        logSignIn(QStringLiteral("decode idToken error -> the token's payload is not a JSON object"));
        return std::nullopt;
    }
    return CloudJson::text(*json, "email");
}

QCoro::Task<std::optional<QString>> DesktopGoogleAuthService::_fetchEmailFromDrive(GoogleAuthorizedClient *client)
{
    try {
        // The wrapper lives only for this call and uses the client connect has not yet adopted.
        GoogleDriveClient drive(*client, m_options.endpoints.apis);
        std::optional<QString> email = co_await drive.aboutEmail();
        co_return email;
    } catch (const std::exception &error) {
        // Any failure becomes no email, so connect can fall back to kFallbackAccount.
        logSignIn(QStringLiteral("about.get email error -> ") + errorText(error));
    }
    co_return std::nullopt;
}

// Parameters are taken by value so they stay valid across the awaits.
QCoro::Task<void> DesktopGoogleAuthService::_saveCredentials(GoogleCredentials credentials, QString email,
                                                             QString clientId)
{
    try {
        // Writes stop at the first failure, which is logged; entries already written stay.
        co_await m_keychain.write(kAccessTokenKey, credentials.accessToken);
        co_await m_keychain.write(kExpiresAtKey, credentials.expiry.toUTC().toString(Qt::ISODateWithMs));
        // An empty refresh token, email or client id leaves the stored entry as it is.
        if (!credentials.refreshToken.isEmpty())
            co_await m_keychain.write(kRefreshTokenKey, credentials.refreshToken);
        if (!email.isEmpty())
            co_await m_keychain.write(kUserEmailKey, email);
        if (!clientId.isEmpty())
            co_await m_keychain.write(kClientIdKey, clientId);
    } catch (const std::exception &error) {
        logSignIn(QStringLiteral("error saving credentials -> ") + errorText(error));
    }
}

QCoro::Task<void> DesktopGoogleAuthService::_clearStoredCredentials()
{
    const QStringList keys = {kAccessTokenKey, kExpiresAtKey, kRefreshTokenKey, kUserEmailKey, kClientIdKey};
    // A removal that throws ends the loop and reaches the caller, which logs it.
    for (const QString &key : keys)
        co_await m_keychain.remove(key);
}

// Only the one-time restore: once it has run, a missing client stays missing until connect.
QCoro::Task<void> DesktopGoogleAuthService::silentConnect(QString clientId)
{
    if (!m_client)
        co_await initialize(clientId);
}

QCoro::Task<bool> DesktopGoogleAuthService::hasSilentAuthorization()
{
    co_await silentConnect(m_clientId);
    co_return bool(m_client);
}

// May hand back null when no session could be restored.
QCoro::Task<GoogleAuthorizedClient *> DesktopGoogleAuthService::getAuthenticatedClient()
{
    if (!m_client)
        co_await silentConnect(m_clientId);
    co_return m_client.get();
}

QCoro::Task<void> DesktopGoogleAuthService::ensureAuthorized()
{
    if (!isConfigured())
        throw CloudNotConfiguredError(CloudProvider::googleDrive);
    if (!m_client)
        co_await silentConnect(m_clientId);
    // Throws where getAuthenticatedClient would return null.
    if (!m_client)
        throw CloudStoreException(CloudStoreErrors::kGoogleNotConnected);
}

QCoro::Task<void> DesktopGoogleAuthService::disconnect()
{
    try {
        // Memory and screens are updated before the keychain removals; a removal failure is only
        // logged.
        dropClient();
        m_email.reset();
        m_user.setValue(std::nullopt);
        emit signInChanged();
        co_await _clearStoredCredentials();
        logSignIn(QStringLiteral("Disconnected and cleared tokens."));
    } catch (const std::exception &error) {
        logSignIn(QStringLiteral("disconnect error -> ") + errorText(error));
    }
}
