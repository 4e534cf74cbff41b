#pragma once

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

// A failure that the bridge reports to the extension; what() is already the error's text form
// ("Exception: …" for the sync layer's exceptions, "Bad state: …" for its state errors).
class BridgeRouteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BridgeMergeResult {
    QString vaultData;
    int appliedLocally = 0;
};

struct BridgeAssertionResult {
    nlohmann::ordered_json assertion;
    nlohmann::ordered_json updatedPasskey;
};

// What the bridge's routes need of the vault: the loaded-key test, the envelope export and
// merge, the passkey signature and the vault list's refresh counter.
class BridgeVaultAccess {
public:
    virtual ~BridgeVaultAccess() = default;

    virtual bool isUnlocked() const = 0;
    virtual QCoro::Task<QString> exportEnvelope() = 0;
    virtual QCoro::Task<BridgeMergeResult> mergeEnvelope(QString envelope) = 0;
    virtual QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json passkey, QString challenge,
                                                             QString origin) = 0;
    virtual void bumpVaultRefresh() = 0;
};
