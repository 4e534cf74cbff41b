#pragma once

#include "models/PasskeyCredential.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

// One signed WebAuthn "get" assertion; the byte strings are base64url without padding.
struct PasskeyAssertionResult {
    QString credentialId;
    QString authenticatorData;
    QString clientDataJSON;
    QString signature;
    QString userHandle;
    PasskeyCredential updatedPasskey; // the credential after this use; not part of toJson

    // The PublicKeyCredential form: id, rawId, type, authenticatorAttachment, response.
    nlohmann::ordered_json toJson() const;
};
