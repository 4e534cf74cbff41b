#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// The salt text that records how a wrapping key was derived ("<count>$<base64 salt>", or bare
// base64 for a legacy salt of 200000 rounds), the wrapping key derived from a secret with it
// (PBKDF2-SHA256 through KdfService) and the wrap of a 32-byte key under such a key.
class KeyDerivation {
public:
    struct DecodedSalt {
        int iterations = 0;
        QByteArray salt;
    };
    struct WrappedKey {
        QString salt;
        QString wrapped;
    };

    static constexpr int kIterations = 600000;
    static constexpr int kLegacySaltIterations = 200000;
    static constexpr int kLegacyDekIterations = 100000;

    static QString encodeSalt(const QByteArray &salt);
    // Throws SaltFormatError for an unsupported count, CryptoError for a salt that is not base64.
    static DecodedSalt decodeSalt(const QString &saltText);
    static bool isLegacySalt(const QString &saltText);
    static QCoro::Task<SecureBytes> deriveKek(QString secret, QString saltText);
    // Wraps key under secret with a new salt of kIterations rounds.
    static QCoro::Task<WrappedKey> wrapKey(QString secret, SecureBytes key);
};
