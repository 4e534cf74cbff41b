/*
 * Builds the PKCE values: the verifier and the state are separate random draws, and the challenge
 * is the base64url SHA-256 of the verifier's UTF-8 text.
 */
#include "services/cloud/Pkce.h"

#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"

Pkce Pkce::generate()
{
    Pkce values;
    values.verifier = randomValue();
    values.challenge = challengeFor(values.verifier);
    values.state = randomValue();
    return values;
}

QString Pkce::randomValue()
{
    const SecureBytes bytes = SecureRandom::bytes(32);
    return StrictText::toBase64Url(QByteArray(bytes.constData(), bytes.size()));
}

QString Pkce::challengeFor(const QString &verifier)
{
    // Hashes the verifier's text, not the random bytes it came from, as S256 expects.
    return StrictText::toBase64Url(Digest::sha256(verifier.toUtf8()));
}
