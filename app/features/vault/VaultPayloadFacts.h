#pragma once

#include <QString>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// What the vault list, the health report and the copy action read from a decrypted item
// payload. Each reads only the keys it needs; everything else is left to the payload's owner.
namespace VaultPayloadFacts {

// The payload's "category" with surrounding white space removed; "General" when the key is
// absent or null. Throws std::runtime_error when it is not a text.
QString tagOf(const nlohmann::ordered_json &payload);
// The payload holds a passkey object.
bool hasPasskey(const nlohmann::ordered_json &payload);

// The secret the copy action puts on the clipboard: the first non-blank of the well-known
// secret keys, then of the text entries whose key names a password or PIN, then of the
// custom fields that are obscured or labelled as a password; trimmed. Empty when none.
QString extractPasswordOrSecret(const nlohmann::ordered_json &payload);
// Whether extractPasswordOrSecret reads the member under `key`: a reader may keep these and pass
// over the rest.
bool readsSecretMember(std::string_view key);

struct Credentials {
    QString username;
    QString password;
};
// The only payload members extractCredentials reads: a reader may keep these and pass over the rest.
extern const std::initializer_list<std::string_view> kCredentialMembers;
// The username and password the health report judges; none when a credential value that
// is found is not a text.
std::optional<Credentials> extractCredentials(const nlohmann::ordered_json &payload);

} // namespace VaultPayloadFacts
