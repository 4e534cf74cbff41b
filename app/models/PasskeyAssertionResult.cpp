/*
 * Builds the PublicKeyCredential-shaped JSON of an assertion, nesting the four signed values under
 * "response".
 */
#include "models/PasskeyAssertionResult.h"

#include <nlohmann/json.hpp>

nlohmann::ordered_json PasskeyAssertionResult::toJson() const
{
    nlohmann::ordered_json response = nlohmann::ordered_json::object();
    response["authenticatorData"] = authenticatorData.toStdString();
    response["clientDataJSON"] = clientDataJSON.toStdString();
    response["signature"] = signature.toStdString();
    response["userHandle"] = userHandle.toStdString();

    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    // id and rawId both carry the same credential id text; type and attachment are fixed, and
    // updatedPasskey is left out.
    map["id"] = credentialId.toStdString();
    map["rawId"] = credentialId.toStdString();
    map["type"] = "public-key";
    map["authenticatorAttachment"] = "platform";
    map["response"] = std::move(response);
    return map;
}
