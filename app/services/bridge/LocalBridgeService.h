#pragma once

#include "services/bridge/BridgeHttpServer.h"
#include "services/bridge/BridgeRoutes.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class PreferencesStore;
class SecureStore;

// The browser bridge: a PIN-protected HTTP server on 127.0.0.1 for the browser extension. It
// serves while the vault is locked too (the routes then refuse). changed() tells listeners after
// each change of enabled, pin, the failure state or the server.
class LocalBridgeService : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 49192;
    static constexpr int kPinLength = 6;
    static constexpr int kLockoutAfterFailures = 5;
    static constexpr int kNewPinAfterFailures = 10;
    static constexpr qint64 kLockoutMs = 60'000;
    static inline const QString kPinKey = QStringLiteral("local_bridge_pairing_pin");
    static inline const QString kEnabledKey = QStringLiteral("local_bridge_enabled");
    static inline const QString kPinAlphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");

    struct Options {
        quint16 port = kDefaultPort;
        // A uniform index in [0, bound); the secure random source unless a test injects one.
        std::function<uint32_t(uint32_t bound)> randomIndex;
        BridgeConnection::Limits limits;
    };

    // Why the server is not running although the bridge is on; None while it runs or is off.
    enum class ListenFailure { None, PortInUse, Other };

    // Starts initialize() without waiting for it.
    LocalBridgeService(SecureStore &keychain, PreferencesStore &preferences, const Clock &clock,
                       BridgeVaultAccess &vault, Options options, QObject *parent = nullptr);
    LocalBridgeService(SecureStore &keychain, PreferencesStore &preferences, const Clock &clock,
                       BridgeVaultAccess &vault, QObject *parent = nullptr);
    ~LocalBridgeService() override;

    bool enabled() const { return m_enabled; }
    QString pin() const { return m_pin; }
    int failedAttempts() const { return m_failedAttempts; }
    // The end of the lock-out on the clock's monotonic reading.
    std::optional<qint64> lockoutUntil() const { return m_lockoutUntil; }
    bool isLockedOut() const;
    bool isListening() const { return m_server != nullptr; }
    bool isInitialized() const { return m_initialized; }
    // Kept until the next start: the settings card tells the user that the extension cannot
    // reach the bridge (and must not be given the PIN while another program holds the port).
    ListenFailure listenFailure() const { return m_listenFailure; }
    // The PIN the user may show and copy into the extension: empty unless this bridge is the
    // one listening, since whatever else holds the port would receive it.
    QString shareablePin() const { return m_server ? m_pin : QString(); }
    // The bound port, or the configured one while no server runs.
    quint16 port() const;

    QCoro::Task<void> initialize();
    QCoro::Task<void> setEnabled(bool enabled);
    QCoro::Task<QString> regeneratePin();
    void startServer();
    void stopServer();
    void dispose();

    // The whole handling of one complete request in one step: Host and origin checks, CORS,
    // preflight, lock-out, PIN, then the routes. The server itself judges the header first
    // (judgeHeader) and routes only what passed.
    QCoro::Task<BridgeHttpResponse> handleRequest(BridgeHttpRequest request);
    // The gate alone, for a request whose header is complete and whose body has not been read:
    // a reply when it is refused, nothing when it may go on.
    std::optional<BridgeHttpResponse> judgeHeader(const BridgeHttpRequest &header);

signals:
    void changed();
    void initialized();

private:
    enum class GateVerdict { Pass, Answered };
    GateVerdict applyGate(const BridgeHttpRequest &request, BridgeHttpResponse &response);
    GateVerdict applyOriginAndCors(const BridgeHttpRequest &request, BridgeHttpResponse &response) const;
    QCoro::Task<BridgeHttpResponse> routeRequest(BridgeHttpRequest request);
    BridgeHttpResponse refuseUnreadable(const BridgeHttpRequest &request, int status, bool passedGate);
    bool hostAllowed(const QByteArray &host) const;
    QString generatePin() const;
    static bool constantTimeEquals(const QString &given, const QString &held);
    void replacePinAfterFailures();
    void storePin(const QString &pin);
    void notify();

    SecureStore &m_keychain;
    PreferencesStore &m_preferences;
    const Clock &m_clock;
    BridgeRoutes m_routes;
    Options m_options;
    std::unique_ptr<BridgeHttpServer> m_server;
    bool m_enabled = false;
    QString m_pin;
    int m_failedAttempts = 0;
    std::optional<qint64> m_lockoutUntil;
    bool m_disposed = false;
    bool m_initialized = false;
    ListenFailure m_listenFailure = ListenFailure::None;
};
