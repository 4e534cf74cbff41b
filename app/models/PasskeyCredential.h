#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// A software passkey (Ed25519) as kept in an item payload under "passkey". Byte strings are
// base64url without padding.
struct PasskeyCredential {
    QString credentialId;
    QString rpId;
    QString rpName;
    QString userName;
    QString userDisplayName;
    QString userHandle;
    QString algorithm = QStringLiteral("Ed25519");
    qint64 coseAlgorithm = -8;
    QString privateKeySeed;
    QString publicKey;
    qint64 signCount = 0;
    qint64 createdAt = 0;
    std::optional<qint64> lastUsedAt;

    // The keys fromJson reads; a reader may pass over any other member unread.
    static constexpr std::string_view kJsonKeys[] = {
        "credentialId",  "rpId",           "rpName",    "userName",  "userDisplayName", "userHandle", "algorithm",
        "coseAlgorithm", "privateKeySeed", "publicKey", "signCount", "createdAt",       "lastUsedAt"};

    // Keys in field order; "lastUsedAt" only when set.
    nlohmann::ordered_json toJson() const;
    // Lenient on texts (any value's text form, "" when absent); numbers may be real (cut toward
    // zero). Throws PasskeyFormatError on a non-number in an integer field. A missing
    // "createdAt" reads as nowMs.
    static PasskeyCredential fromJson(const nlohmann::ordered_json &map, qint64 nowMs);
    static PasskeyCredential fromJson(const nlohmann::ordered_json &map);

    PasskeyCredential copyWith(std::optional<qint64> newLastUsedAt, qint64 newSignCount) const;

    bool operator==(const PasskeyCredential &) const = default;
};
