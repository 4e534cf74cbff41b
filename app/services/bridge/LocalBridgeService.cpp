/*
 * Runs the browser bridge's local HTTP server and the PIN gate in front of its routes.
 * initialize() loads or creates the PIN in the keychain, reads the on/off preference and starts
 * the server. The server then calls judgeHeader once a request's header is complete, routeRequest
 * for a request that passed, and refuseUnreadable for one it could not read. The gate checks Host,
 * Origin, preflight, lock-out and PIN in that order, and it changes the shared failure count,
 * lock-out end and PIN as it judges. Changes of the switch, the PIN, the failure state or the
 * server go out through notify(), which stays silent once dispose() has run.
 */
#include "services/bridge/LocalBridgeService.h"

#include "core/DebugLog.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/Clock.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

#include <QPointer>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

using json = nlohmann::ordered_json;

namespace {

// The header that carries the PIN; it is also named in Access-Control-Allow-Headers, without which
// a browser's preflight would not let the extension send it.
const QByteArray kPinHeader = "x-drennvale-bridge-pin";
const char *const kWrongPinMessage = "Masaüstü Tarayıcı Köprüsü PIN kodu hatalı.";

// Turns an exception thrown while routing into a logged 500 reply whose error field holds the
// exception's text.
BridgeHttpResponse failedRequest(const std::exception &error)
{
    DebugLog::write(QStringLiteral("LocalBridgeService request error: ") + QString::fromUtf8(error.what()));
    BridgeHttpResponse failed;
    failed.status = 500;
    failed.body = BridgeRoutes::toBody(json{{"success", false}, {"error", error.what()}});
    return failed;
}

// An absent Origin passes, as do the three browser-extension schemes; an http or https page origin
// fails and gets 403 FORBIDDEN_ORIGIN.
bool allowedOrigin(const QByteArray &origin)
{
    return origin.isEmpty() || origin.startsWith("chrome-extension://") || origin.startsWith("moz-extension://") ||
           origin.startsWith("safari-web-extension://");
}

} // namespace

LocalBridgeService::LocalBridgeService(SecureStore &keychain, PreferencesStore &preferences, const Clock &clock,
                                       BridgeVaultAccess &vault, QObject *parent)
    : LocalBridgeService(keychain, preferences, clock, vault, Options{}, parent)
{
}

LocalBridgeService::LocalBridgeService(SecureStore &keychain, PreferencesStore &preferences, const Clock &clock,
                                       BridgeVaultAccess &vault, Options options, QObject *parent)
    : QObject(parent), m_keychain(keychain), m_preferences(preferences), m_clock(clock), m_routes(vault),
      m_options(std::move(options))
{
    // Tests inject randomIndex; otherwise each PIN character is chosen by SecureRandom::uniform,
    // with the alphabet's length as the bound.
    if (!m_options.randomIndex)
        m_options.randomIndex = [](uint32_t bound) { return SecureRandom::uniform(bound); };
    // The returned task is not awaited, so the constructor returns while the keychain read is
    // still pending; isInitialized() and initialized() report when it ends.
    initialize();
}

LocalBridgeService::~LocalBridgeService()
{
    // Marks the service disposed and closes the server, so a still pending initialize() stops at
    // its next check and no changed() follows.
    dispose();
}

bool LocalBridgeService::isLockedOut() const
{
    // True only while a lock-out end is set and the monotonic clock has not reached it; an expired
    // end stays stored until a correct PIN or a new PIN clears it.
    return m_lockoutUntil && m_clock.monotonicMs() < *m_lockoutUntil;
}

quint16 LocalBridgeService::port() const
{
    return m_server ? m_server->port() : m_options.port;
}

QCoro::Task<void> LocalBridgeService::initialize()
{
    // The guard notices destruction across each co_await, while m_disposed catches a dispose()
    // that ran during the wait.
    QPointer<LocalBridgeService> self(this);
    try {
        const std::optional<QString> stored = co_await m_keychain.read(kPinKey);
        if (!self || m_disposed)
            co_return;
        // A stored value shorter than kPinLength, or none at all, is replaced by a fresh PIN,
        // which is written back before the switch is read.
        if (stored && stored->size() >= kPinLength) {
            m_pin = *stored;
        } else {
            const QString pin = generatePin();
            m_pin = pin;
            co_await m_keychain.write(kPinKey, pin);
            if (!self || m_disposed)
                co_return;
        }
        // A missing preference counts as on.
        m_enabled = m_preferences.getBool(kEnabledKey).value_or(true);
        if (m_enabled)
            startServer();
        notify();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("LocalBridgeService.initialize error: ") + QString::fromUtf8(error.what()));
    }
    // Reached after success and after a logged failure alike; the early returns above, after
    // disposal or destruction, skip it, so initialized() is not emitted then.
    if (self) {
        m_initialized = true;
        emit initialized();
    }
}

QCoro::Task<void> LocalBridgeService::setEnabled(bool enabled)
{
    // A failed preference write is only logged: the switch still changes in memory, and the server
    // still starts or stops.
    m_enabled = enabled;
    try {
        m_preferences.setBool(kEnabledKey, enabled);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("LocalBridgeService: could not store the switch: ") +
                        QString::fromUtf8(error.what()));
    }
    if (enabled)
        startServer();
    else
        stopServer();
    notify();
    co_return;
}

QCoro::Task<QString> LocalBridgeService::regeneratePin()
{
    const QString pin = generatePin();
    m_pin = pin;
    // The new PIN clears the failure count and any lock-out before the keychain write; if that
    // write throws, the error reaches the caller with the new PIN already in force.
    m_failedAttempts = 0;
    m_lockoutUntil.reset();
    QPointer<LocalBridgeService> self(this);
    co_await m_keychain.write(kPinKey, pin);
    if (self)
        notify();
    co_return pin;
}

void LocalBridgeService::startServer()
{
    // Does nothing when a server already runs or after dispose().
    if (m_server || m_disposed)
        return;
    BridgeConnection::Handlers handlers;
    // The server calls gate once a header is complete, handle for a request that the gate let
    // through, and refuse for one it could not read; all three reach back into this service.
    handlers.gate = [this](const BridgeHttpRequest &header) { return judgeHeader(header); };
    handlers.handle = [this](BridgeHttpRequest request) { return routeRequest(std::move(request)); };
    handlers.refuse = [this](const BridgeHttpRequest &request, int status, bool passedGate) {
        return refuseUnreadable(request, status, passedGate);
    };
    auto server = std::make_unique<BridgeHttpServer>(std::move(handlers), m_options.limits);
    // A failed listen keeps no server, so isListening() stays false and shareablePin() stays
    // empty; the failure kind stays set until a later start succeeds or stopServer() runs.
    if (!server->listen(m_options.port)) {
        m_listenFailure = server->serverError() == QAbstractSocket::AddressInUseError ? ListenFailure::PortInUse
                                                                                      : ListenFailure::Other;
        DebugLog::write(QStringLiteral("LocalBridgeService: could not bind 127.0.0.1:%1: %2")
                            .arg(kDefaultPort)
                            .arg(server->errorString()));
        notify();
        return;
    }
    m_listenFailure = ListenFailure::None;
    m_server = std::move(server);
    DebugLog::write(QStringLiteral("LocalBridgeService: listening on 127.0.0.1:%1").arg(m_server->port()));
    notify();
}

void LocalBridgeService::stopServer()
{
    m_listenFailure = ListenFailure::None;
    // Moved out first, so m_server is already null, and isListening() false, while close() runs.
    std::unique_ptr<BridgeHttpServer> server = std::move(m_server);
    if (server)
        server->close();
    notify();
}

void LocalBridgeService::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    std::unique_ptr<BridgeHttpServer> server = std::move(m_server);
    if (server)
        server->close();
}

void LocalBridgeService::notify()
{
    if (!m_disposed)
        emit changed();
}

QString LocalBridgeService::generatePin() const
{
    QString pin;
    pin.reserve(kPinLength);
    // Each of the kPinLength characters is drawn on its own, by index into kPinAlphabet.
    for (int i = 0; i < kPinLength; ++i)
        pin.append(kPinAlphabet.at(qsizetype(m_options.randomIndex(uint32_t(kPinAlphabet.size())))));
    return pin;
}

bool LocalBridgeService::constantTimeEquals(const QString &given, const QString &held)
{
    // Both sides are trimmed, upper-cased and compared as UTF-8, so a given " ab23cd " matches a
    // held "AB23CD".
    const QByteArray a = given.trimmed().toUpper().toUtf8();
    const QByteArray b = held.trimmed().toUpper().toUtf8();
    // An empty guess or a length mismatch fails at once; equal lengths go to CRYPTO_memcmp, whose
    // running time does not depend on where the bytes differ.
    if (a.isEmpty() || a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool LocalBridgeService::hostAllowed(const QByteArray &host) const
{
    // A web page that rebinds its own name to 127.0.0.1 still sends that name here.
    const QByteArray suffix = ':' + QByteArray::number(port());
    // The Host must carry the port: with the default port "LocalHost:49192" passes after
    // lower-casing, while a bare "localhost" or any other name gets 403 FORBIDDEN_HOST.
    const QByteArray lowered = host.toLower();
    return lowered == "127.0.0.1" + suffix || lowered == "localhost" + suffix;
}

LocalBridgeService::GateVerdict LocalBridgeService::applyOriginAndCors(const BridgeHttpRequest &request,
                                                                       BridgeHttpResponse &response) const
{
    // Host is checked before Origin, so a page that rebinds its name to this address is refused
    // even when it sends no Origin.
    if (!hostAllowed(request.header("host"))) {
        response.status = 403;
        response.body = BridgeRoutes::toBody(json{{"success", false}, {"error", "FORBIDDEN_HOST"}});
        return GateVerdict::Answered;
    }
    const QByteArray origin = request.header("origin");
    if (!allowedOrigin(origin)) {
        response.status = 403;
        response.body = BridgeRoutes::toBody(json{{"success", false}, {"error", "FORBIDDEN_ORIGIN"}});
        return GateVerdict::Answered;
    }
    // Only a request that has an Origin gets it echoed back, together with Vary: Origin; the
    // method, header and JSON content-type headers go on every reply that passes.
    if (!origin.isEmpty()) {
        response.setHeader("Access-Control-Allow-Origin", origin);
        response.setHeader("Vary", "Origin");
    }
    response.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    response.setHeader("Access-Control-Allow-Headers", "Content-Type, X-Drennvale-Bridge-Pin");
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    return GateVerdict::Pass;
}

LocalBridgeService::GateVerdict LocalBridgeService::applyGate(const BridgeHttpRequest &request,
                                                              BridgeHttpResponse &response)
{
    // Host and Origin come first and also set the CORS headers, so every later refusal and the
    // routes' replies carry them.
    if (applyOriginAndCors(request, response) == GateVerdict::Answered)
        return GateVerdict::Answered;
    // A preflight is answered 204 before the lock-out and PIN checks, because the browser sends it
    // without the PIN header's value.
    if (request.method == "OPTIONS") {
        response.status = 204;
        return GateVerdict::Answered;
    }
    if (isLockedOut()) {
        // Seconds left, clamped to 1..60: with 59,400 ms left the header says 59, and with 400 ms
        // left it says 1, not 0.
        const qint64 seconds = qBound(qint64(1), (*m_lockoutUntil - m_clock.monotonicMs()) / 1000, qint64(60));
        response.status = 429;
        response.setHeader("Retry-After", QByteArray::number(seconds));
        response.body = BridgeRoutes::toBody(
            json{{"success", false}, {"error", "TOO_MANY_ATTEMPTS"}, {"retryAfterSeconds", seconds}});
        return GateVerdict::Answered;
    }
    const QByteArray givenPin = request.header(kPinHeader);
    // While m_pin is empty, for instance before initialize() has finished, no PIN matches.
    const bool match = !m_pin.isEmpty() && constantTimeEquals(QString::fromUtf8(givenPin), m_pin);
    if (match) {
        // A correct PIN clears any failure count and lock-out, and notifies only when there was
        // something to clear.
        if (m_failedAttempts > 0 || m_lockoutUntil) {
            m_failedAttempts = 0;
            m_lockoutUntil.reset();
            notify();
        }
        return GateVerdict::Pass;
    }
    // A request that carries no PIN at all is no guess: any web page can make the browser send
    // one, and counting it would let pages lock the extension out or rotate the PIN.
    if (!givenPin.trimmed().isEmpty()) {
        ++m_failedAttempts;
        // With the defaults, wrong guesses 1 to 4 get only 401; the 5th starts a 60 s lock-out,
        // during which requests get 429 before the PIN is judged; each wrong guess after it, the
        // 6th to the 9th, starts another; the 10th replaces the PIN, resets the count to 0 and
        // locks out again.
        if (m_failedAttempts >= kNewPinAfterFailures)
            replacePinAfterFailures();
        else if (m_failedAttempts >= kLockoutAfterFailures)
            m_lockoutUntil = m_clock.monotonicMs() + kLockoutMs;
        notify();
    }
    response.status = 401;
    response.body =
        BridgeRoutes::toBody(json{{"success", false}, {"error", "INVALID_PIN"}, {"message", kWrongPinMessage}});
    return GateVerdict::Answered;
}

void LocalBridgeService::replacePinAfterFailures()
{
    // The new PIN, the reset count and the lock-out all take effect before the keychain write
    // starts, so no request is judged against the new PIN outside a lock-out.
    m_pin = generatePin();
    m_failedAttempts = 0;
    m_lockoutUntil = m_clock.monotonicMs() + kLockoutMs;
    storePin(m_pin);
}

void LocalBridgeService::storePin(const QString &pin)
{
    // The keychain write runs as a coroutine that nobody awaits: the caller goes on at once, and a
    // failed write is only logged while the new PIN already holds in memory.
    [](SecureStore &keychain, QString pin) -> QCoro::Task<void> {
        try {
            co_await keychain.write(LocalBridgeService::kPinKey, pin);
        } catch (const std::exception &error) {
            DebugLog::write(QStringLiteral("LocalBridgeService: could not store the new PIN: ") +
                            QString::fromUtf8(error.what()));
        }
    }(m_keychain, pin);
}

std::optional<BridgeHttpResponse> LocalBridgeService::judgeHeader(const BridgeHttpRequest &header)
{
    BridgeHttpResponse response;
    // This response lives only for the header check; routeRequest starts a fresh one and sets the
    // CORS headers on it again.
    if (applyGate(header, response) == GateVerdict::Answered)
        return response;
    // The vault routes refuse while locked whatever the body holds: no need to read it.
    if (!(header.method == "GET" && header.path == "/status") && !m_routes.isUnlockedForRoutes())
        return m_routes.vaultLocked(std::move(response));
    // No reply means the server may read the body and hand the request to routeRequest.
    return std::nullopt;
}

BridgeHttpResponse LocalBridgeService::refuseUnreadable(const BridgeHttpRequest &request, int status, bool passedGate)
{
    BridgeHttpResponse response;
    // Past the gate the reply carries its CORS headers, so that the extension can read it.
    if (passedGate)
        applyOriginAndCors(request, response);
    // 413 gets the routes' own over-size reply; 408 maps to REQUEST_TIMEOUT, 431 to
    // HEADER_TOO_LARGE, and any other status, e.g. 400, to BAD_REQUEST.
    if (status == 413)
        return m_routes.payloadTooLarge(std::move(response));
    response.status = status;
    const char *error = status == 408 ? "REQUEST_TIMEOUT" : status == 431 ? "HEADER_TOO_LARGE" : "BAD_REQUEST";
    response.body = BridgeRoutes::toBody(json{{"success", false}, {"error", error}});
    return response;
}

QCoro::Task<BridgeHttpResponse> LocalBridgeService::routeRequest(BridgeHttpRequest request)
{
    BridgeHttpResponse response;
    try {
        // The gate already ran in judgeHeader for this request, so here only the CORS headers are
        // put on the fresh response before it goes to the routes.
        applyOriginAndCors(request, response);
        co_return co_await m_routes.route(std::move(request), std::move(response));
    } catch (const std::exception &error) {
        // Any exception from the routes, BridgeRouteError included, becomes a 500 reply carrying
        // the exception's text.
        co_return failedRequest(error);
    }
}

QCoro::Task<BridgeHttpResponse> LocalBridgeService::handleRequest(BridgeHttpRequest request)
{
    BridgeHttpResponse response;
    try {
        // The same order as the server's two-step path in a single call: the gate first, then the
        // routes, which receive the response with the gate's headers already set.
        if (applyGate(request, response) == GateVerdict::Answered)
            co_return response;
        co_return co_await m_routes.route(std::move(request), std::move(response));
    } catch (const std::exception &error) {
        co_return failedRequest(error);
    }
}
