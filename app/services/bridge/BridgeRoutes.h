#pragma once

#include "services/bridge/BridgeHttpMessage.h"
#include "services/bridge/BridgeVaultAccess.h"

#include <QCoroTask>

// The bridge's routes behind the PIN gate: status, vault read and merge, passkey assertion.
class BridgeRoutes {
public:
    explicit BridgeRoutes(BridgeVaultAccess &vault) : m_vault(vault) {}

    // `response` already carries the gate's headers; the route fills status and body.
    QCoro::Task<BridgeHttpResponse> route(BridgeHttpRequest request, BridgeHttpResponse response);

    // The reply for a body refused while reading (over 10 MiB).
    BridgeHttpResponse payloadTooLarge(BridgeHttpResponse response) const;
    BridgeHttpResponse vaultLocked(BridgeHttpResponse response) const;
    bool isUnlockedForRoutes() const { return m_vault.isUnlocked(); }

    static QByteArray toBody(const nlohmann::ordered_json &body);

private:
    QCoro::Task<BridgeHttpResponse> readVault(BridgeHttpResponse response);
    QCoro::Task<BridgeHttpResponse> mergeVault(BridgeHttpRequest request, BridgeHttpResponse response);
    QCoro::Task<BridgeHttpResponse> assertPasskey(BridgeHttpRequest request, BridgeHttpResponse response);

    BridgeVaultAccess &m_vault;
};
