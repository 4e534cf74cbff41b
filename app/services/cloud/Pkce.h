#pragma once

#include <QString>

// The values of an authorization-code sign-in with PKCE (S256): a verifier, its challenge and a
// separate random state, each from 32 random bytes as base64url without "=".
struct Pkce {
    QString verifier;
    QString challenge;
    QString state;

    static Pkce generate();
    static QString randomValue();
    static QString challengeFor(const QString &verifier);
};
