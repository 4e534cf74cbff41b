// The browser bridge from the bytes a local process writes to its socket: the request parser,
// fed in pieces as the input decides, then the gate (Host, Origin, PIN) and the routes over
// the real vault. Input: one byte that sets the size of the pieces (0 for all at once), then
// the raw request. The PIN is "AAAAAA".
#include "core/RefreshCounter.h"
#include "services/bridge/BridgeRequestParser.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/bridge/VaultBridgeAccess.h"
#include "services/sync/SyncService.h"
#include "support/FuzzApp.h"
#include "support/FuzzVault.h"

namespace {
struct Bridge {
    FuzzVault vault;
    SyncService sync{vault.database()};
    RefreshCounter refresh;
    VaultBridgeAccess access{sync, refresh};
    InMemorySecureStore keychain;
    InMemoryPreferences preferences;
    int refreshSeen = 0;
};
Bridge *bridge = nullptr;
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

    // A service per input, so that failed PINs and lock-outs of one input do not shape the next.
    FakeClock clock;
    LocalBridgeService::Options options;
    options.port = LocalBridgeService::kDefaultPort; // never bound: the service stays disabled
    options.randomIndex = [](uint32_t) { return 0u; };
    LocalBridgeService service(bridge->keychain, bridge->preferences, clock, bridge->access, options);
    while (!service.isInitialized())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const BridgeHttpResponse response = FuzzApp::run(service.handleRequest(parser.request()));
    FUZZ_CHECK(response.status >= 200 && response.status < 600);
    (void)response.serialize();
    // A merge that wrote items: the next input starts from an empty store again.
    if (bridge->refresh.state() != bridge->refreshSeen) {
        bridge->refreshSeen = bridge->refresh.state();
        bridge->vault.resetDatabase();
    }
    return 0;
}
