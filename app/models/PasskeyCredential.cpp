/*
 * Converts a stored passkey between its struct and the JSON object kept in an item payload.
 * Reading is lenient on texts and fills defaults, but each integer field goes through the local
 * integer helper, which throws PasskeyFormatError naming only the key. The fromJson overload
 * without a time takes the system clock for a missing creation time.
 */
#include "models/PasskeyCredential.h"

#include "core/JsonInteger.h"
#include "core/JsonTextForm.h"
#include "models/PasskeyFormatError.h"
#include "platform/SystemClock.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

QString text(const nlohmann::ordered_json &map, const char *key, const QString &fallback = QString())
{
    const auto it = map.find(key);
    // Null counts as absent, so "rpName": null reads as the fallback rather than as a text form of
    // null.
    if (it == map.end() || it->is_null())
        return fallback;
    return JsonTextForm::of(*it);
}

std::optional<qint64> integer(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // Unsigned before signed: the library counts an unsigned number as an integer too.
    if (it->is_number_integer()) {
        // An integer for which JsonInteger::of gives none is reported as out of range instead of
        // being wrapped.
        if (const auto value = JsonInteger::of(*it))
            return value;
        throw PasskeyFormatError(std::string("Passkey field \"") + key + "\" is out of range");
    }
    if (it->is_number_float()) {
        // Reals are cut toward zero: 3.9 reads as 3 and -3.9 as -3. The 9.0e18 bound stays below
        // the qint64 limit (about 9.22e18), so the cast that follows is defined; infinities and
        // NaN are refused.
        const double value = std::trunc(it->get<double>());
        if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
            throw PasskeyFormatError(std::string("Passkey field \"") + key + "\" is out of range");
        return qint64(value);
    }
    throw PasskeyFormatError(std::string("Passkey field \"") + key + "\" must be a number");
}

} // namespace

nlohmann::ordered_json PasskeyCredential::toJson() const
{
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["credentialId"] = credentialId.toStdString();
    map["rpId"] = rpId.toStdString();
    map["rpName"] = rpName.toStdString();
    map["userName"] = userName.toStdString();
    map["userDisplayName"] = userDisplayName.toStdString();
    map["userHandle"] = userHandle.toStdString();
    map["algorithm"] = algorithm.toStdString();
    map["coseAlgorithm"] = coseAlgorithm;
    map["privateKeySeed"] = privateKeySeed.toStdString();
    map["publicKey"] = publicKey.toStdString();
    map["signCount"] = signCount;
    map["createdAt"] = createdAt;
    // lastUsedAt is written only when set, so a credential never used reads back with none.
    if (lastUsedAt)
        map["lastUsedAt"] = *lastUsedAt;
    return map;
}

PasskeyCredential PasskeyCredential::fromJson(const nlohmann::ordered_json &map, qint64 nowMs)
{
    if (!map.is_object())
        throw PasskeyFormatError("Passkey must be a map");
    PasskeyCredential credential;
    credential.credentialId = text(map, "credentialId");
    credential.rpId = text(map, "rpId");
    credential.rpName = text(map, "rpName");
    credential.userName = text(map, "userName");
    credential.userDisplayName = text(map, "userDisplayName");
    credential.userHandle = text(map, "userHandle");
    credential.algorithm = text(map, "algorithm", QStringLiteral("Ed25519"));
    // Integer fields are read in the order coseAlgorithm, signCount, createdAt, lastUsedAt; the
    // first bad one throws and the rest are not checked.
    credential.coseAlgorithm = integer(map, "coseAlgorithm").value_or(-8);
    credential.privateKeySeed = text(map, "privateKeySeed");
    credential.publicKey = text(map, "publicKey");
    credential.signCount = integer(map, "signCount").value_or(0);
    credential.createdAt = integer(map, "createdAt").value_or(nowMs);
    credential.lastUsedAt = integer(map, "lastUsedAt");
    return credential;
}

PasskeyCredential PasskeyCredential::fromJson(const nlohmann::ordered_json &map)
{
    return fromJson(map, SystemClock::instance().nowMs());
}

PasskeyCredential PasskeyCredential::copyWith(std::optional<qint64> newLastUsedAt, qint64 newSignCount) const
{
    // Passing none for newLastUsedAt clears the time; every other field is copied unchanged.
    PasskeyCredential copy = *this;
    copy.lastUsedAt = newLastUsedAt;
    copy.signCount = newSignCount;
    return copy;
}
