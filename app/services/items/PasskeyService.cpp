/*
 * Implements a software WebAuthn authenticator on OpenSSL's Ed25519. Creating a passkey draws a
 * random credential id and user handle, generates a key pair, and stores the raw seed and public
 * key as base64url. Signing first checks the origin against the relying-party id with a strict
 * origin parser. It then rebuilds the key from the seed, builds authenticator data with the
 * incremented counter and a "webauthn.get" client-data JSON, and signs the authenticator data
 * followed by the hash of the client data. Verification rebuilds that message from a result and
 * checks it with the stored public key; no call keeps state.
 */
#include "services/items/PasskeyService.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "models/PasskeyFormatError.h"
#include "platform/SystemClock.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <optional>

namespace {

// Ed25519 seeds and public keys are 32 bytes; the same size serves for the random credential id
// and user handle.
constexpr int kKeySize = 32;
constexpr int kSignatureSize = 64;
constexpr unsigned char kFlags = 0x1D; // user present, user verified, backup eligible, backed up

// These deleters let unique_ptr free OpenSSL objects on every exit path, throws included.
struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// QString::toStdString yields UTF-8.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString stripWww(QString host)
{
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

// Removes every trailing dot: "bank.com.." becomes "bank.com".
QString removeTrailingDots(QString host)
{
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// Accepts lower-case letters only, because callers lower-case the text first; any character
// outside letters, digits, '-', '.' and '_' makes the host refused.
bool isHostCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_');
}

// Returns false for the empty text, so a bare colon with no port after it is refused.
bool isAllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The host of an origin, or none when the origin is not a plain https (or localhost http)
// origin. The browser's reading of "https://evil.example\@bank.com" is evil.example, so user
// parts and backslashes are refused rather than guessed at.
std::optional<QString> originHost(const QString &origin)
{
    QString text = origin.trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    std::optional<QString> scheme;
    const qsizetype separator = text.indexOf(QLatin1String("://"));
    // Without "://" the whole text is the authority and the scheme check below is skipped, so a
    // bare "bank.com" is accepted.
    if (separator >= 0) {
        scheme = text.left(separator);
        text.remove(0, separator + 3);
    }
    qsizetype end = text.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    const QString authority = text.left(end);
    if (authority.contains(QLatin1Char('@')) || authority.contains(QLatin1Char('\\')) || authority.isEmpty())
        return std::nullopt;

    QString host;
    // For a bracketed IPv6 literal the host keeps its brackets. Only a ":port" of digits may
    // follow the closing bracket, and inside it only hexadecimal digits, ':' and '.' are allowed.
    // "[::1]:8443" gives host "[::1]".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = authority.left(close + 1);
        const QStringView rest = QStringView(authority).mid(close + 1);
        if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && isAllDigits(rest.mid(1))))
            return std::nullopt;
        for (const QChar c : QStringView(host).mid(1, host.size() - 2)) {
            const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                            (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || c == QLatin1Char(':') ||
                            c == QLatin1Char('.');
            if (!ok)
                return std::nullopt;
        }
    } else {
        // The first colon starts the port, which must be all digits: "a.com:443" gives "a.com",
        // while "a.com:x" is refused.
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0 && !isAllDigits(QStringView(authority).mid(colon + 1)))
            return std::nullopt;
        for (const QChar c : host) {
            if (!isHostCharacter(c))
                return std::nullopt;
        }
        host = stripWww(removeTrailingDots(host));
    }
    if (host.isEmpty())
        return std::nullopt;
    if (scheme) {
        const bool secure = *scheme == QLatin1String("https");
        const bool localHttp = *scheme == QLatin1String("http") && host == QLatin1String("localhost");
        if (!secure && !localHttp)
            return std::nullopt;
    }
    return host;
}

// The Ed25519 key pair is derived from the raw seed; a null result becomes CryptoError.
Pkey keyFromSeed(const QByteArray &seed)
{
    Pkey key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size())));
    if (!key)
        throw CryptoError("Ed25519 key could not be made from the seed");
    return key;
}

// Ed25519 signs the message in one pass, so the digest is null at init and the whole message goes
// to EVP_DigestSign; the signature must come back exactly 64 bytes.
QByteArray sign(EVP_PKEY *key, const QByteArray &message)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1)
        throw CryptoError("Ed25519 signing could not start");
    QByteArray signature(kSignatureSize, '\0');
    size_t length = size_t(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1 ||
        length != size_t(kSignatureSize))
        throw CryptoError("Ed25519 signing failed");
    return signature;
}

// ordered_json keeps insertion order, so the JSON reads type, challenge, origin, crossOrigin;
// these bytes are returned in the result and their hash goes into the signed message.
QByteArray clientData(const QString &challenge, const QString &origin)
{
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["type"] = "webauthn.get";
    data["challenge"] = utf8(challenge);
    data["origin"] = utf8(origin);
    data["crossOrigin"] = false;
    // Texts from QString are valid UTF-8, so dump cannot meet a bad byte.
    return QByteArray::fromStdString(data.dump());
}

} // namespace

QString PasskeyService::normalizeRpId(const QString &text)
{
    QString value = text.trimmed().toLower();
    if (value.isEmpty())
        return value;
    const qsizetype scheme = value.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        value.remove(0, scheme + 3);
    // Each stop truncates in turn, so the text ends before the earliest of '/', '?' and '#'.
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = value.indexOf(stop);
        if (at >= 0)
            value.truncate(at);
    }
    // The last '@' is taken, so the whole user part goes, even one that holds an '@'.
    const qsizetype at = value.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        value.remove(0, at + 1);
    // A bracketed IPv6 literal is not cut at a colon, since its colons belong to the address.
    if (!value.startsWith(QLatin1Char('['))) {
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            value.truncate(colon);
    }
    return stripWww(removeTrailingDots(value));
}

bool PasskeyService::isRpIdAllowed(const QString &rpId, const QString &origin)
{
    const QString relyingParty = normalizeRpId(rpId);
    const auto host = originHost(origin);
    if (relyingParty.isEmpty() || !host)
        return false;
    if (*host == relyingParty)
        return true;
    // An id without a dot, such as "com" or "localhost", matches only itself and never covers the
    // hosts under it.
    if (!relyingParty.contains(QLatin1Char('.')))
        return false;
    // The added dot forces a whole-label boundary: "login.bank.com" matches "bank.com", while
    // "evilbank.com" does not.
    return host->endsWith(QLatin1Char('.') + relyingParty);
}

QByteArray PasskeyService::buildAuthenticatorData(const QString &rpId, quint32 signCount)
{
    // The 32-byte hash starts the buffer; the flag byte and the four counter bytes follow, for 37
    // bytes in all.
    QByteArray data = Digest::sha256(normalizeRpId(rpId).toUtf8());
    data.reserve(37);
    data.append(char(kFlags));
    // The counter goes high byte first: a counter of 258 appends 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        data.append(char((signCount >> shift) & 0xFF));
    return data;
}

PasskeyCredential PasskeyService::createPasskey(const QString &rpId, const QString &rpName, const QString &userName,
                                                const Clock &clock)
{
    // The normalised form is what gets stored as rpId, so later hashing and origin checks all see
    // the same text.
    const QString relyingParty = normalizeRpId(rpId);
    if (relyingParty.isEmpty())
        throw PasskeyArgumentError("Passkey için geçerli bir alan adı (RP ID) gereklidir.");

    PasskeyCredential credential;
    // The credential id and the user handle are separate draws of 32 random bytes, each kept as
    // base64url.
    credential.credentialId = encodeBytes(SecureRandom::bytes(kKeySize).toByteArray());
    credential.userHandle = encodeBytes(SecureRandom::bytes(kKeySize).toByteArray());

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY *generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &generated) != 1)
        throw CryptoError("Ed25519 key generation failed");
    // The Pkey takes ownership right after generation succeeds, so the key is freed on every later
    // throw.
    const Pkey key(generated);
    // The seed is read into secure storage, copied once for encoding, and that copy is wiped.
    SecureBytes seed(kKeySize);
    QByteArray publicKey(kKeySize, '\0');
    size_t seedLength = kKeySize;
    size_t publicLength = kKeySize;
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.bytes(), &seedLength) != 1 || seedLength != kKeySize ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()), &publicLength) !=
            1 ||
        publicLength != kKeySize)
        throw CryptoError("Ed25519 key could not be read");
    QByteArray seedCopy = seed.toByteArray();
    credential.privateKeySeed = encodeBytes(seedCopy);
    SecureBytes::wipe(seedCopy);
    credential.publicKey = encodeBytes(publicKey);

    const QString name = rpName.trimmed();
    credential.rpId = relyingParty;
    // A blank display name falls back to the normalised id; the user display name is the trimmed
    // user name.
    credential.rpName = name.isEmpty() ? relyingParty : name;
    credential.userName = userName.trimmed();
    credential.userDisplayName = credential.userName;
    credential.createdAt = clock.nowMs();
    return credential;
}

PasskeyCredential PasskeyService::createPasskey(const QString &rpId, const QString &rpName, const QString &userName)
{
    // Uses the system clock for the creation time.
    return createPasskey(rpId, rpName, userName, SystemClock::instance());
}

PasskeyAssertionResult PasskeyService::signAssertion(const QString &challenge, const PasskeyCredential &credential,
                                                     const QString &origin, const Clock &clock)
{
    // The origin is checked before any key material is decoded, so a refused origin never touches
    // the seed.
    if (!isRpIdAllowed(credential.rpId, origin)) {
        throw PasskeyStateError(
            utf8(QStringLiteral("Anti-Phishing Engeli: \"%1\" için üretilen Passkey, \"%2\" üzerinde "
                                "kullanılamaz.")
                     .arg(credential.rpId, origin)));
    }
    const QString clientOrigin =
        (origin.startsWith(QLatin1String("http://")) || origin.startsWith(QLatin1String("https://")))
            ? origin
            : QStringLiteral("https://") + normalizeRpId(origin);

    // The counter travels as an unsigned 32-bit value; one that cannot grow by one within it
    // (at its maximum, or a stored value outside that range) would wrap to a smaller counter,
    // which relying parties read as a cloned authenticator.
    if (credential.signCount < 0 || credential.signCount >= qint64(std::numeric_limits<quint32>::max()))
        throw PasskeyStateError("The passkey's signature counter is at its maximum");
    // After the range check the increment cannot wrap: a stored 41 is signed and returned as 42.
    const quint32 newCount = quint32(credential.signCount) + 1;

    // The decoded seed is wiped on each path: wrong length, failed key making and success.
    QByteArray seed = decodeBytes(credential.privateKeySeed);
    if (seed.size() != kKeySize) {
        SecureBytes::wipe(seed);
        throw PasskeyFormatError("Passkey private key seed must be 32 bytes");
    }
    // The lambda wipes the seed whether keyFromSeed returns or throws, then rethrows the error
    // unchanged.
    Pkey key = [&] {
        try {
            Pkey made = keyFromSeed(seed);
            SecureBytes::wipe(seed);
            return made;
        } catch (...) {
            SecureBytes::wipe(seed);
            throw;
        }
    }();

    // buildAuthenticatorData normalises the id again, so the hash covers the same text
    // isRpIdAllowed compared.
    const QByteArray authenticatorData = buildAuthenticatorData(credential.rpId, newCount);
    const QByteArray clientDataBytes = clientData(challenge, clientOrigin);
    // The signed message is the 37 authenticator bytes followed by the 32-byte SHA-256 of the
    // client data, which is the message verifyAssertion rebuilds.
    const QByteArray signature = sign(key.get(), authenticatorData + Digest::sha256(clientDataBytes));

    PasskeyAssertionResult result;
    result.credentialId = credential.credentialId;
    result.authenticatorData = encodeBytes(authenticatorData);
    result.clientDataJSON = encodeBytes(clientDataBytes);
    result.signature = encodeBytes(signature);
    result.userHandle = credential.userHandle;
    // The new counter and the current time go only into updatedPasskey; the const credential that
    // was passed in stays as it was.
    result.updatedPasskey = credential.copyWith(clock.nowMs(), qint64(newCount));
    return result;
}

PasskeyAssertionResult PasskeyService::signAssertion(const QString &challenge, const PasskeyCredential &credential,
                                                     const QString &origin)
{
    return signAssertion(challenge, credential, origin, SystemClock::instance());
}

bool PasskeyService::verifyAssertion(const PasskeyAssertionResult &result, const PasskeyCredential &credential)
{
    // Any decoding error, wrong size or failed OpenSSL step counts as a failed check, so the call
    // never throws.
    try {
        const QByteArray publicKey = decodeBytes(credential.publicKey);
        const QByteArray signature = decodeBytes(result.signature);
        const QByteArray authenticatorData = decodeBytes(result.authenticatorData);
        const QByteArray clientDataBytes = decodeBytes(result.clientDataJSON);
        // Sizes are checked before OpenSSL sees the key or the signature.
        if (publicKey.size() != kKeySize || signature.size() != kSignatureSize)
            return false;
        const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                   reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                   size_t(publicKey.size())));
        if (!key)
            return false;
        std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            return false;
        const QByteArray message = authenticatorData + Digest::sha256(clientDataBytes);
        // Only the signature is checked here; the rpId hash, flags and counter in the
        // authenticator data, and the challenge and origin in the client data, are not compared.
        return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                                size_t(message.size())) == 1;
    } catch (...) {
        return false;
    }
}

QByteArray PasskeyService::decodeBytes(const QString &text)
{
    // Accepts standard and URL-safe base64. The padding is counted and removed first, then the
    // standard characters are mapped to their URL-safe forms.
    QString value = text.trimmed();
    qsizetype padding = 0;
    while (value.endsWith(QLatin1Char('='))) {
        value.chop(1);
        ++padding;
    }
    // Padding may be at most two characters and must bring the length to a multiple of four:
    // "QQ==" passes, while "QQ=" and "Q===" are refused. Unpadded text is left to the strict
    // decoder.
    if (padding > 2 || (padding > 0 && (value.size() + padding) % 4 != 0))
        throw PasskeyFormatError("Passkey field is not base64");
    value.replace(QLatin1Char('+'), QLatin1Char('-'));
    value.replace(QLatin1Char('/'), QLatin1Char('_'));
    const auto decoded = StrictText::fromBase64Url(value);
    if (!decoded)
        throw PasskeyFormatError("Passkey field is not base64");
    return *decoded;
}

QString PasskeyService::encodeBytes(const QByteArray &bytes)
{
    return StrictText::toBase64Url(bytes);
}
