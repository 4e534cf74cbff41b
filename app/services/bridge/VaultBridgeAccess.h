#pragma once

#include "services/bridge/BridgeVaultAccess.h"

#include <exception>
#include <string>

class RefreshCounter;
class SyncService;

// The bridge's view of the real vault: the key hierarchy's loaded key, the sync service's
// envelope export and merge, the passkey service and the vault list's refresh counter.
class VaultBridgeAccess final : public BridgeVaultAccess {
public:
    VaultBridgeAccess(SyncService &sync, RefreshCounter &refresh) : m_sync(sync), m_refresh(refresh) {}

    bool isUnlocked() const override;
    QCoro::Task<QString> exportEnvelope() override;
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString envelope) override;
    QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json passkey, QString challenge,
                                                     QString origin) override;
    void bumpVaultRefresh() override;

    // An error in the text form the extension reads: "Exception: …" for the sync layer's
    // exceptions, "Bad state: …" for state errors, "FormatException: …" for format errors.
    static std::string textForm(const std::exception &error);

private:
    SyncService &m_sync;
    RefreshCounter &m_refresh;
};
