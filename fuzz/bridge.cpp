// The browser bridge from the bytes a local process writes to its socket: the request parser,
// fed in pieces as the input decides, then the gate (Host, Origin, PIN) and the routes over
// the real vault. Input: one byte that sets the size of the pieces (0 for all at once), then
// the raw request. The PIN is "AAAAAA". A JSON text in the body that starts with "SEAL:" is
// sealed, before the request reaches the service, into a "DATA:" envelope of the rest under
// the vault's own key: the merge behind the envelope's authentication is then reached by
// payloads the fuzzer writes in the clear, which no mutation of a sealed envelope gets past.
#include "core/RefreshCounter.h"
#include "services/bridge/BridgeRequestParser.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/bridge/VaultBridgeAccess.h"
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "support/FuzzApp.h"
#include "support/FuzzVault.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace {
struct Bridge {
    FuzzVault vault;
    RefreshCounter refresh;
    // Both hold on to the store: a new store needs new ones.
    std::unique_ptr<SyncService> sync = std::make_unique<SyncService>(vault.database());
    std::unique_ptr<VaultBridgeAccess> access = std::make_unique<VaultBridgeAccess>(*sync, refresh);
    InMemorySecureStore keychain;
    InMemoryPreferences preferences;
    int refreshSeen = 0;

    // An empty store again, and the sync service and vault access over it.
    void resetStore()
    {
        access.reset();
        sync.reset();
        vault.resetDatabase();
        sync = std::make_unique<SyncService>(vault.database());
        access = std::make_unique<VaultBridgeAccess>(*sync, refresh);
    }
};
Bridge *bridge = nullptr;

// The body with its first "SEAL:..." text (the JSON text's value after the prefix, unescaped)
// replaced by that value sealed as an envelope payload; the body as it is without one.
QByteArray sealMarkedText(const QByteArray &body)
{
    static const QByteArray marker = "\"SEAL:";
    const qsizetype start = body.indexOf(marker);
    if (start < 0)
        return body;
    const qsizetype from = start + marker.size();
    qsizetype end = from;
    while (end < body.size() && body[end] != '"')
        end += body[end] == '\\' ? 2 : 1;
    if (end >= body.size())
        return body;
    const QByteArray literal = '"' + body.mid(from, end - from) + '"';
    const auto text = nlohmann::json::parse(literal.begin(), literal.end(), nullptr, false);
    const auto key = CryptoService::loadedKey();
    if (text.is_discarded() || !text.is_string() || !key)
        return body;
    const QString sealed = SyncEnvelope::wrapPayload(
        CipherText::sealBytes(QByteArray::fromStdString(text.get<std::string>()), *key), std::nullopt);
    return body.left(start + 1) + sealed.toLatin1() + body.mid(end);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    bridge = new Bridge();
    // Requests are handed to the service directly: no listener is needed.
    bridge->preferences.setBool(LocalBridgeService::kEnabledKey, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = data[0] == 0 ? qsizetype(size) : qsizetype(data[0] % 32 + 1);
    const QByteArray raw = FuzzApp::bytes(data + 1, size - 1);

    // Fed as the connection feeds it: the parser pauses once when the header is complete, and
    // one more feed without bytes goes on into the body.
    BridgeRequestParser parser;
    for (qsizetype at = 0; at < raw.size() && parser.state() == BridgeRequestParser::State::NeedMore; at += piece) {
        if (parser.feed(raw.mid(at, piece)) == BridgeRequestParser::State::HeaderComplete)
            parser.feed({});
    }
    if (parser.state() != BridgeRequestParser::State::Complete)
        return 0;

    {
        // A service per input, so that failed PINs and lock-outs of one input do not shape the next.
        FakeClock clock;
        LocalBridgeService::Options options;
        options.port = LocalBridgeService::kDefaultPort; // never bound: the service stays disabled
        options.randomIndex = [](uint32_t) { return 0u; };
        LocalBridgeService service(bridge->keychain, bridge->preferences, clock, *bridge->access, options);
        while (!service.isInitialized())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        BridgeHttpRequest request = parser.request();
        request.body = sealMarkedText(request.body);
        const BridgeHttpResponse response = FuzzApp::run(service.handleRequest(std::move(request)));
        FUZZ_CHECK(response.status >= 200 && response.status < 600);
        (void)response.serialize();
    }
    // A merge that wrote items: the next input starts from an empty store again (the service,
    // which used the vault access over the old one, is gone by now).
    if (bridge->refresh.state() != bridge->refreshSeen) {
        bridge->refreshSeen = bridge->refresh.state();
        bridge->resetStore();
    }
    return 0;
}
