/*
 * Makes a token by sealing a fixed marker under a data key, and checks a token by opening it and
 * comparing its strictly decoded UTF-8 text with the marker. findKey unwraps each candidate wrap
 * under a wrapping key and tests the result against each token, returning the first pair that
 * proves out.
 */
#include "services/vault/VerificationToken.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/StrictText.h"
#include "services/vault/CipherText.h"

namespace {

// Fixed forever: stored tokens and cloud backups of every installation are made with it.
const QByteArray kVerificationMarker = QByteArrayLiteral("drennvale-vault-verify-v1.0");
static_assert(sizeof("drennvale-vault-verify-v1.0") - 1 == 27);

} // namespace

QString VerificationToken::make(const SecureBytes &dek)
{
    return CipherText::sealBytes(kVerificationMarker, dek);
}

bool VerificationToken::matches(const QString &token, const SecureBytes &dek)
{
    const SecureBytes plain = CipherText::openBytes(token, dek);
    // fromRawData views the decrypted bytes without copying them, and plain outlives that view
    // within this scope.
    const auto text = StrictText::fromUtf8(QByteArray::fromRawData(plain.constData(), plain.size()));
    if (!text)
        throw CryptoError("Verification token is not valid UTF-8");
    return text->toUtf8() == kVerificationMarker;
}

std::optional<VerificationToken::Match> VerificationToken::findKey(const SecureBytes &kek, const QStringList &wraps,
                                                                   const QStringList &tokens, const QString &failureLog)
{
    for (const QString &wrap : wraps) {
        // Each wrap is opened again for every token, and a wrap that fails to open is caught and
        // logged per pair. With 2 wraps and 2 tokens there are at most 4 attempts, in wrap-major
        // order.
        for (const QString &token : tokens) {
            try {
                SecureBytes dek = CipherText::openBytes(wrap, kek);
                if (matches(token, dek))
                    return Match{std::move(dek), wrap, token};
            } catch (const std::exception &error) {
                // Errors are swallowed either way; an empty failureLog only silences the log.
                if (!failureLog.isEmpty())
                    DebugLog::write(failureLog + describe(error));
            }
        }
    }
    // Empty if no pair matches, including when either list is empty.
    return std::nullopt;
}
