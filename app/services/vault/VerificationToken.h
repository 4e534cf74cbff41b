#pragma once

#include "core/crypto/SecureBytes.h"

#include <QString>
#include <QStringList>
#include <optional>

// The verification token that proves a candidate data key: a fixed marker in the cipher text
// form under the data key.
class VerificationToken {
public:
    // The data key that one of the wraps gives under a wrapping key, with the wrap and the token
    // it was proven with.
    struct Match {
        SecureBytes dek;
        QString wrap;
        QString token;
    };

    static QString make(const SecureBytes &dek);
    // Throws CryptoError for a token that does not open under dek.
    static bool matches(const QString &token, const SecureBytes &dek);
    // Tries every wrap with every token, in order. A pair that fails is logged after
    // failureLog, when one is given.
    static std::optional<Match> findKey(const SecureBytes &kek, const QStringList &wraps, const QStringList &tokens,
                                        const QString &failureLog = {});
};
