/*
 * Reads facts from a decrypted item payload held as an insertion-ordered JSON object: its tag,
 * whether it holds a passkey, the secret the copy action takes and the credentials the health
 * report judges. The secret search runs three passes in a fixed order and returns the first
 * non-blank value. readsSecretMember and kCredentialMembers name the members these searches
 * consult, so a store can read only those. Values are turned into text either through
 * JsonTextForm::of or, for members already checked to be strings, directly.
 */
#include "features/vault/VaultPayloadFacts.h"

#include "core/JsonTextForm.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// Every caller checks is_string first, because get<std::string> throws nlohmann's type_error for
// any other type.
QString textOf(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The value of the first key that is present and not null, or nothing.
const Json *firstPresent(const Json &payload, std::initializer_list<const char *> keys)
{
    // Keys are tried in the order given. With both "username" and "email" present, the username
    // wins. A null value is skipped as if the key were absent.
    for (const char *key : keys) {
        const auto it = payload.find(key);
        if (it != payload.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// The well-known keys of a secret, in the order the copy action consults them.
constexpr std::array kSecretKeys{"password",
                                 "field_password",
                                 "accountPassword",
                                 "loginPassword",
                                 "wifiPassword",
                                 "field_trading_password",
                                 "field_licenseKey",
                                 "field_api_token",
                                 "field_secret_access_key",
                                 "field_security_token",
                                 "pin",
                                 "field_pin",
                                 "field_customer_pin",
                                 "field_support_pin",
                                 "field_parental_pin",
                                 "cvv",
                                 "field_cvv",
                                 "field_card_cvc"};

// Whether a payload's key names a password or a PIN.
bool keyNamesASecret(const QString &key)
{
    // Lower-casing makes the test case-insensitive: "WifiPassword", "PIN" and "bankPass" all
    // match.
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("pin")) ||
           lower.contains(QLatin1String("pass"));
}

} // namespace

// Must list every member extractCredentials reads, namely the two firstPresent lists plus
// "customFields". A reader that keeps only these members passes over any member not listed here.
const std::initializer_list<std::string_view> VaultPayloadFacts::kCredentialMembers = {
    "username",  "field_username", "email",           "field_email",   "field_email_or_phone", "emailAddress",
    "password",  "field_password", "accountPassword", "loginPassword", "wifiPassword",         "pin",
    "field_pin", "customFields"};

QString VaultPayloadFacts::tagOf(const Json &payload)
{
    // nlohmann's find returns end() on a non-object, so an array or null payload also gives
    // "General".
    const auto it = payload.find("category");
    if (it == payload.end() || it->is_null())
        return QStringLiteral("General");
    // A number or object under "category" throws instead of giving "General", and the exception
    // goes to the caller.
    if (!it->is_string())
        throw std::runtime_error("\"category\" is not a text");
    // Only surrounding white space goes: " Work " gives "Work", and the case is kept.
    return textOf(*it).trimmed();
}

bool VaultPayloadFacts::hasPasskey(const Json &payload)
{
    const auto it = payload.find("passkey");
    // A "passkey" of any other type, such as a string or an array, counts as no passkey.
    return it != payload.end() && it->is_object();
}

QString VaultPayloadFacts::extractPasswordOrSecret(const Json &payload)
{
    // An array, string or null payload gives an empty secret.
    if (!payload.is_object())
        return {};
    // Pass one walks kSecretKeys in order. Its values go through JsonTextForm::of with no
    // is_string check, so non-string values are considered here, unlike in pass two.
    for (const char *key : kSecretKeys) {
        const auto it = payload.find(key);
        // A blank value does not stop the search: {"password": "  ", "pin": "1234"} gives "1234".
        if (it == payload.end() || it->is_null())
            continue;
        const QString candidate = JsonTextForm::of(*it).trimmed();
        if (!candidate.isEmpty())
            return candidate;
    }
    // Pass two walks the members in stored order and takes only strings whose key names a secret.
    // For example, "backupPin": "77" is found here when no key from pass one holds a value.
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!it->is_string())
            continue;
        if (!keyNamesASecret(QString::fromStdString(it.key())))
            continue;
        const QString candidate = textOf(*it).trimmed();
        if (!candidate.isEmpty())
            return candidate;
    }
    // Pass three runs only when the first two found nothing. A missing or non-array "customFields"
    // ends the search empty.
    const auto custom = payload.find("customFields");
    if (custom == payload.end() || !custom->is_array())
        return {};
    for (const Json &field : *custom) {
        if (!field.is_object())
            continue;
        const auto obscured = field.find("isObscured");
        // A field counts when "isObscured" is boolean true. Otherwise it counts when its string
        // label contains "pass" in any case, so {"label": "Passcode", "value": "9"} gives "9".
        bool counts = obscured != field.end() && obscured->is_boolean() && obscured->get<bool>();
        if (!counts) {
            const auto label = field.find("label");
            counts =
                label != field.end() && label->is_string() && textOf(*label).toLower().contains(QLatin1String("pass"));
        }
        if (!counts)
            continue;
        const auto value = field.find("value");
        if (value == field.end() || value->is_null())
            continue;
        const QString candidate = JsonTextForm::of(*value).trimmed();
        if (!candidate.isEmpty())
            return candidate;
    }
    return {};
}

bool VaultPayloadFacts::readsSecretMember(std::string_view key)
{
    // "customFields" is always read, because pass three takes secrets from it.
    if (key == "customFields")
        return true;
    for (const char *secretKey : kSecretKeys) {
        if (key == secretKey)
            return true;
    }
    // This uses the same name test as pass two. A key such as "backupPin" therefore counts
    // whatever its value's type. The explicit size is needed because a string_view need not end in
    // a null.
    return keyNamesASecret(QString::fromUtf8(key.data(), qsizetype(key.size())));
}

std::optional<VaultPayloadFacts::Credentials> VaultPayloadFacts::extractCredentials(const Json &payload)
{
    // A non-object payload gives empty credentials, not none. Only a found credential that is not
    // a text gives none.
    if (!payload.is_object())
        return Credentials{};
    Credentials credentials;
    const Json *username = firstPresent(
        payload, {"username", "field_username", "email", "field_email", "field_email_or_phone", "emailAddress"});
    const Json *password = firstPresent(payload, {"password", "field_password", "accountPassword", "loginPassword",
                                                  "wifiPassword", "pin", "field_pin"});
    // For example, {"password": 1234} gives none, and the health report then leaves the item out.
    if ((username && !username->is_string()) || (password && !password->is_string()))
        return std::nullopt;
    if (username)
        credentials.username = textOf(*username);
    if (password)
        credentials.password = textOf(*password);
    const auto custom = payload.find("customFields");
    // Custom fields are consulted only to fill what the top-level keys left empty.
    if ((credentials.username.isEmpty() || credentials.password.isEmpty()) && custom != payload.end() &&
        custom->is_array()) {
        for (const Json &field : *custom) {
            if (!field.is_object())
                continue;
            const auto obscuredIt = field.find("isObscured");
            const bool obscured = obscuredIt != field.end() && obscuredIt->is_boolean() && obscuredIt->get<bool>();
            const auto valueIt = field.find("value");
            // A field without "value" contributes an empty text, which leaves its slot open for a
            // later field.
            const QString value = valueIt == field.end() ? QString() : JsonTextForm::of(*valueIt);
            // Obscured fields fill the password and the others fill the username, each only while
            // it is still empty. With no top-level keys, the fields [{"value":"a"},
            // {"isObscured":true,"value":"b"}, {"value":"c"}] give username "a" and password "b".
            if (obscured) {
                if (credentials.password.isEmpty())
                    credentials.password = value;
            } else if (credentials.username.isEmpty()) {
                credentials.username = value;
            }
        }
    }
    return credentials;
}
