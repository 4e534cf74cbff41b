/*
 * Builds and takes apart the text envelopes that carry an encrypted vault. write() serialises the
 * items as version 1 JSON, has the caller's Encrypt turn that into cipher text, and wraps it.
 * Without recovery metadata the wrapping is DATA: plus the cipher text; with it, DRENNVALE_V2:
 * plus a JSON object of key material and data. extractEncryptedData() recognises both prefixes and
 * the older SALT: form, and falls back to the whole text. The parse functions turn decrypted
 * payload JSON back into items, and readVersion2() reads the version 2 fields.
 */
#include "services/SyncEnvelope.h"

#include "services/SyncErrors.h"

using json = nlohmann::ordered_json;

const QString SyncEnvelope::kVersion2Prefix = QStringLiteral("DRENNVALE_V2:");
const QString SyncEnvelope::kVersion1Prefix = QStringLiteral("DATA:");
const QString SyncEnvelope::kLegacyPrefix = QStringLiteral("SALT:");

namespace {

const QString kLegacySeparator = QStringLiteral(":DATA:");

// Parses without exceptions, so that no parser message (which quotes its input) escapes.
json parseQuietly(const QString &text)
{
    return json::parse(text.toStdString(), nullptr, false);
}

// An empty payload gives no items and skips every check. A missing version passes the check, a
// missing items key gives no items, and each element goes through VaultItem::fromMap().
QList<VaultItem> parseItems(const QString &payloadJson, bool checkVersion)
{
    if (payloadJson.isEmpty())
        return {};
    const json document = parseQuietly(payloadJson);
    if (document.is_discarded())
        throw SyncFormatError(SyncErrors::kPayloadNotJson);
    if (!document.is_object())
        throw SyncFormatError(SyncErrors::kPayloadNotObject);
    if (checkVersion) {
        const auto version = document.find("version");
        if (version != document.end()) {
            if (!version->is_number_integer())
                throw SyncFormatError(SyncErrors::kVersionNotInteger);
            // The unsupported number is appended to the message; for example, version 2 gives
            // kUnsupportedVersion followed by "2".
            if (version->get<qint64>() != 1)
                throw SyncException(SyncErrors::kUnsupportedVersion + std::to_string(version->get<qint64>()));
        }
    }
    QList<VaultItem> items;
    const auto list = document.find("items");
    if (list == document.end())
        return items;
    if (!list->is_array())
        throw SyncFormatError(SyncErrors::kItemsNotList);
    items.reserve(qsizetype(list->size()));
    for (const json &element : *list)
        items.append(VaultItem::fromMap(element));
    return items;
}

// Absent and JSON null both read as nothing. Any other non-string value, such as a number, throws
// the general format error.
std::optional<QString> optionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString SyncEnvelope::payloadJson(const QList<VaultItem> &items)
{
    json list = json::array();
    for (const VaultItem &item : items)
        list.push_back(item.toMap());
    json payload = json::object();
    // The payload is always marked version 1, which is the only version parseBackupItems()
    // accepts.
    payload["version"] = 1;
    payload["items"] = std::move(list);
    return QString::fromStdString(payload.dump());
}

QString SyncEnvelope::wrapPayload(const QString &payloadCipherText, const std::optional<json> &recoveryMetadata)
{
    if (!recoveryMetadata)
        return kVersion1Prefix + payloadCipherText;
    json object = json::object();
    object["version"] = 2;
    // The three recovery fields are always written, as empty strings when the metadata lacks them.
    // The two master fields are copied only when present, with whatever JSON type they hold.
    for (const char *key : {"recovery_salt", "wrapped_dek_recovery", "verification_token"})
        object[key] = recoveryMetadata->value(key, std::string());
    for (const char *key : {"master_salt", "wrapped_dek_master"}) {
        if (recoveryMetadata->contains(key))
            object[key] = recoveryMetadata->at(key);
    }
    // ordered_json keeps insertion order, so data is written after the key material.
    object["data"] = payloadCipherText.toStdString();
    return kVersion2Prefix + QString::fromStdString(object.dump());
}

QString SyncEnvelope::write(const QList<VaultItem> &items, const std::optional<json> &recoveryMetadata,
                            const Encrypt &encrypt)
{
    return wrapPayload(encrypt(payloadJson(items)), recoveryMetadata);
}

std::optional<QString> SyncEnvelope::extractEncryptedData(const QString &envelope)
{
    // For example, DRENNVALE_V2:{"data":"abc"} gives abc, and an object without data or with null
    // data gives nothing. An object whose data has another type falls through like a damaged one,
    // and the whole text is returned.
    if (envelope.startsWith(kVersion2Prefix)) {
        const json object = parseQuietly(envelope.mid(kVersion2Prefix.size()));
        if (object.is_object()) {
            const auto data = object.find("data");
            if (data == object.end() || data->is_null())
                return std::nullopt;
            if (data->is_string())
                return QString::fromStdString(data->get<std::string>());
        }
        // A damaged object: the whole text is taken as a bare cipher text, which then fails.
    }
    if (envelope.startsWith(kVersion1Prefix))
        return envelope.mid(kVersion1Prefix.size());
    // The legacy form is SALT:<salt>:DATA:<cipher>, and the piece after the separator is the
    // cipher text. With no separator, or with more than one, the whole envelope is returned.
    if (envelope.startsWith(kLegacyPrefix)) {
        const QStringList pieces = envelope.split(kLegacySeparator);
        if (pieces.size() == 2)
            return pieces.at(1);
    }
    // Text with no known prefix is taken as a bare cipher text.
    return envelope;
}

QList<VaultItem> SyncEnvelope::parseBackupItems(const QString &payloadJson)
{
    return parseItems(payloadJson, true);
}

QList<VaultItem> SyncEnvelope::parseItemsAnyVersion(const QString &payloadJson)
{
    // The same parse without the version check: a payload with any version, or with a version that
    // is not an integer, is read for its items.
    return parseItems(payloadJson, false);
}

SyncEnvelope::Version2Fields SyncEnvelope::readVersion2(const QString &envelope)
{
    // The prefix is cut off without being checked, so the caller must pass a version 2 envelope.
    // Every field is optional, and a field of the wrong type throws.
    const json object = parseQuietly(envelope.mid(kVersion2Prefix.size()));
    if (!object.is_object())
        throw SyncFormatError(SyncErrors::kInvalidBackupFormat);
    Version2Fields fields;
    fields.recoverySalt = optionalText(object, "recovery_salt");
    fields.wrappedRecovery = optionalText(object, "wrapped_dek_recovery");
    fields.verificationToken = optionalText(object, "verification_token");
    fields.masterSalt = optionalText(object, "master_salt");
    fields.wrappedMaster = optionalText(object, "wrapped_dek_master");
    fields.data = optionalText(object, "data");
    return fields;
}
