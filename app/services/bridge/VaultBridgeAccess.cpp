/*
 * Adapts the sync service, the key state and the passkey service to the bridge's vault interface.
 * Each of its failures reaches the routes as a BridgeRouteError, whose text is the original
 * message with the prefix that textForm picks for the error's type.
 */
#include "services/bridge/VaultBridgeAccess.h"

#include "core/RefreshCounter.h"
#include "models/PasskeyFormatError.h"
#include "services/items/PasskeyService.h"
#include "services/sync/SyncErrors.h"
#include "services/sync/SyncService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"

#include <nlohmann/json.hpp>

std::string VaultBridgeAccess::textForm(const std::exception &error)
{
    const std::string message = error.what();
    // The checks run in order and the first match wins; a type that matches none of them, e.g. a
    // plain std::runtime_error, keeps its message without a prefix.
    if (dynamic_cast<const SyncException *>(&error))
        return "Exception: " + message;
    if (dynamic_cast<const SyncStateError *>(&error) || dynamic_cast<const VaultLockedError *>(&error) ||
        dynamic_cast<const VaultStateError *>(&error) || dynamic_cast<const PasskeyStateError *>(&error))
        return "Bad state: " + message;
    if (dynamic_cast<const SyncFormatError *>(&error) || dynamic_cast<const PasskeyFormatError *>(&error))
        return "FormatException: " + message;
    if (dynamic_cast<const PasskeyArgumentError *>(&error))
        return "Invalid argument(s): " + message;
    return message;
}

bool VaultBridgeAccess::isUnlocked() const
{
    return CryptoService::isUnlocked();
}

QCoro::Task<QString> VaultBridgeAccess::exportEnvelope()
{
    try {
        co_return co_await m_sync.exportCurrentVaultEnvelope();
    } catch (const BridgeRouteError &) {
        throw;
    } catch (const std::exception &error) {
        throw BridgeRouteError(textForm(error));
    }
}

QCoro::Task<BridgeMergeResult> VaultBridgeAccess::mergeEnvelope(QString envelope)
{
    try {
        // Only the merged envelope text and the count of changes applied locally are kept from the
        // merge result.
        const VaultEnvelopeMerge merged = co_await m_sync.mergeExternalVaultEnvelope(envelope);
        co_return BridgeMergeResult{merged.mergedEnvelope, merged.appliedLocally};
    } catch (const BridgeRouteError &) {
        throw;
    } catch (const std::exception &error) {
        throw BridgeRouteError(textForm(error));
    }
}

QCoro::Task<BridgeAssertionResult> VaultBridgeAccess::signAssertion(nlohmann::ordered_json passkey, QString challenge,
                                                                    QString origin)
{
    try {
        // Parsing and signing both run inside the try, so a malformed passkey and a signing
        // failure both come out as BridgeRouteError, e.g. "FormatException: …" for a
        // PasskeyFormatError.
        const PasskeyCredential credential = PasskeyCredential::fromJson(passkey);
        const PasskeyAssertionResult result = PasskeyService::signAssertion(challenge, credential, origin);
        co_return BridgeAssertionResult{result.toJson(), result.updatedPasskey.toJson()};
    } catch (const std::exception &error) {
        throw BridgeRouteError(textForm(error));
    }
}

void VaultBridgeAccess::bumpVaultRefresh()
{
    m_refresh.increment();
}
