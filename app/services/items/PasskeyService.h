#pragma once

#include "models/PasskeyAssertionResult.h"
#include "models/PasskeyCredential.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

// Creation without a usable domain.
class PasskeyArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A passkey used for an origin of another domain.
class PasskeyStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A software WebAuthn authenticator with Ed25519 keys: creates passkeys, signs "get"
// assertions for an origin and verifies them.
class PasskeyService {
public:
    // Host of a URL, origin or host text: lower case, without scheme, user part, port, path,
    // trailing dots or one leading "www.".
    static QString normalizeRpId(const QString &text);
    // True when the origin's host is the relying-party id or a subdomain of it (ids without a
    // dot match only themselves). The origin is parsed strictly: https (http only for
    // localhost) or no scheme, no user part, a plain host; anything else is refused.
    static bool isRpIdAllowed(const QString &rpId, const QString &origin);
    // 37 bytes: SHA-256 of the normalised id, flags 0x1D, the counter big-endian.
    static QByteArray buildAuthenticatorData(const QString &rpId, quint32 signCount);

    // Throws PasskeyArgumentError when the id normalises to nothing.
    static PasskeyCredential createPasskey(const QString &rpId, const QString &rpName, const QString &userName,
                                           const Clock &clock);
    static PasskeyCredential createPasskey(const QString &rpId, const QString &rpName, const QString &userName);

    // Throws PasskeyStateError for an origin of another domain or a counter that cannot grow
    // within 32 bits, and PasskeyFormatError for a seed
    // that does not read. Stores nothing: the caller keeps updatedPasskey or not.
    static PasskeyAssertionResult signAssertion(const QString &challenge, const PasskeyCredential &credential,
                                                const QString &origin, const Clock &clock);
    static PasskeyAssertionResult signAssertion(const QString &challenge, const PasskeyCredential &credential,
                                                const QString &origin);

    // The signature alone over authenticatorData || SHA-256(clientDataJSON); never throws.
    static bool verifyAssertion(const PasskeyAssertionResult &result, const PasskeyCredential &credential);

    // Either base64 alphabet, padded or not, surrounding blanks ignored; PasskeyFormatError otherwise.
    static QByteArray decodeBytes(const QString &text);
    static QString encodeBytes(const QByteArray &bytes);
};
