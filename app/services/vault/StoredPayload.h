#pragma once

#include "models/VaultItem.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The decrypted payload of a stored item as the store reads it: a JSON object that holds the
// item's metadata beside its fields.
namespace StoredPayload {

// A payload decoded as a JSON object; nothing for anything else. Parse errors are dropped
// unread: their text would quote the payload.
std::optional<nlohmann::ordered_json> parseObject(const QString &text);
QString dump(const nlohmann::ordered_json &value);

// "deleted" holds the number 1 or true.
bool isDeletedMark(const nlohmann::ordered_json &value);
// Whether the payload's "deleted" marks its item deleted.
bool isDeleted(const nlohmann::ordered_json &payload);
// A text member; `fallback` when missing or null. Throws VaultStateError for another kind.
QString stringField(const nlohmann::ordered_json &payload, const char *key, const QString &fallback);
// A 64-bit integer member; 0 when missing or null. Throws VaultStateError for another kind.
qint64 integerField(const nlohmann::ordered_json &payload, const char *key);
// The item a payload describes, stored as `encryptedPayload`; throws as the fields do.
VaultItem itemOf(const QString &id, const nlohmann::ordered_json &payload, QString encryptedPayload, bool deleted);

} // namespace StoredPayload
