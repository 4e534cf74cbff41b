#include "services/vault/PayloadMetadataFolding.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/ItemPayloadFormatError.h"
#include "services/vault/StoredPayload.h"

#include <nlohmann/json.hpp>

bool PayloadMetadataFolding::foldInto(const VaultItem &item, nlohmann::ordered_json &payload)
{
    bool changed = false;
    auto setIfDifferent = [&](const char *name, const nlohmann::ordered_json &value) {
        const auto it = payload.find(name);
        if (it == payload.end() || *it != value) {
            payload[name] = value;
            changed = true;
        }
    };
    setIfDifferent("title", item.title.toStdString());
    setIfDifferent("category_type", item.categoryType.toStdString());
    setIfDifferent("color", item.color);
    setIfDifferent("created_at", item.createdAt);
    setIfDifferent("updated_at", item.updatedAt);
    const nlohmann::ordered_json expected = item.deleted ? 1 : 0;
    const auto deletedIt = payload.find("deleted");
    if (deletedIt == payload.end() || (*deletedIt != expected && *deletedIt != nlohmann::ordered_json(item.deleted))) {
        payload["deleted"] = expected;
        changed = true;
    }
    return changed;
}

QString PayloadMetadataFolding::fold(const VaultItem &item, const SecureBytes &key)
{
    auto object = StoredPayload::parseObject(CipherText::openText(item.encryptedPayload, key));
    if (!object)
        throw ItemPayloadFormatError();
    if (!foldInto(item, *object))
        return item.encryptedPayload;
    return CipherText::sealText(StoredPayload::dump(*object), key);
}

QString PayloadMetadataFolding::ensureInPayload(const VaultItem &item)
{
    const auto key = CryptoService::loadedKey();
    if (!key || item.encryptedPayload.isEmpty())
        return item.encryptedPayload;
    try {
        return fold(item, *key);
    } catch (const ItemPayloadFormatError &) {
        throw;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("DatabaseService: _ensureMetadataInPayload fallback: ") + describe(error));
        return item.encryptedPayload;
    }
}
