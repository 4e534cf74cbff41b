/*
 * Turns salt text into an iteration count and salt bytes, derives wrapping keys from secrets with
 * them through KdfService, and seals a key under a freshly salted wrapping key. wrapKey always
 * writes the current count, so a salt read back with a lower count is what isLegacySalt flags.
 */
#include "services/vault/KeyDerivation.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "services/vault/CipherText.h"
#include "services/vault/KdfService.h"
#include "services/vault/SaltFormatError.h"

#include <string>

QString KeyDerivation::encodeSalt(const QByteArray &salt)
{
    return QString::number(kIterations) + QLatin1Char('$') + StrictText::toBase64(salt);
}

KeyDerivation::DecodedSalt KeyDerivation::decodeSalt(const QString &saltText)
{
    const qsizetype dollar = saltText.indexOf(QLatin1Char('$'));
    if (dollar > 0) {
        bool isNumber = false;
        const qlonglong count = saltText.left(dollar).toLongLong(&isNumber);
        if (isNumber && count > 0) {
            // A positive number before '$' must lie between 100000 and 10000000: '600000$<base64>'
            // gives 600000 rounds, while '50000$<base64>' throws. A text without '$', or with '0$'
            // in front, falls through to bare base64.
            if (count < 100000 || count > 10000000)
                throw SaltFormatError("Unsupported PBKDF2 iteration count: " + std::to_string(count));
            const auto salt = StrictText::fromBase64(saltText.mid(dollar + 1));
            if (!salt)
                throw CryptoError("Salt is not base64");
            return {int(count), *salt};
        }
    }
    const auto salt = StrictText::fromBase64(saltText);
    if (!salt)
        throw CryptoError("Salt is not base64");
    return {kLegacySaltIterations, *salt};
}

bool KeyDerivation::isLegacySalt(const QString &saltText)
{
    // True for bare salts (200000 rounds) and for counts from 100000 up to 599999.
    return decodeSalt(saltText).iterations < kIterations;
}

QCoro::Task<SecureBytes> KeyDerivation::deriveKek(QString secret, QString saltText)
{
    const DecodedSalt decoded = decodeSalt(saltText);
    co_return co_await KdfService::pbkdf2Sha256(decoded.iterations, CipherText::secretBytes(secret), decoded.salt);
}

QCoro::Task<KeyDerivation::WrappedKey> KeyDerivation::wrapKey(QString secret, SecureBytes key)
{
    const QString saltText = encodeSalt(SecureRandom::bytes(32).toByteArray());
    const SecureBytes kek = co_await deriveKek(secret, saltText);
    co_return WrappedKey{saltText, CipherText::sealBytes(QByteArray::fromRawData(key.constData(), key.size()), kek)};
}
