/*
 * Parses a pasted otpauth link into a TotpConfig. splitUri cuts the text into scheme, host, and a
 * still-encoded path and query. fromUri then checks the scheme and the time-based marker, takes
 * secret and issuer from the query, and takes issuer and account from the path label. A malformed
 * escape in any piece it decodes rejects the whole link.
 */
#include "services/items/TotpConfig.h"

#include "core/crypto/StrictText.h"

#include <QStringList>

namespace {

// Gives the value 0 to 15 of one hexadecimal digit in either case, and -1 for anything else, which
// percentDecode takes as a malformed escape.
int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Strict percent-decoding: a "%" must be followed by two hexadecimal digits and the bytes must
// form UTF-8; none otherwise.
std::optional<QString> percentDecode(const QString &text, bool plusIsBlank)
{
    // Decoding works on the UTF-8 bytes so that escapes such as %C3%A9 join into one character;
    // StrictText::fromUtf8 then refuses byte runs that are not UTF-8.
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c == '%') {
            // The escape needs two more bytes: for "a%4" (size 3) at i = 1, i + 2 = 3 is out of
            // range and the text is rejected.
            if (i + 2 >= utf8.size())
                return std::nullopt;
            const int high = hexValue(QLatin1Char(utf8.at(i + 1)));
            const int low = hexValue(QLatin1Char(utf8.at(i + 2)));
            if (high < 0 || low < 0)
                return std::nullopt;
            // For example, "%41" gives 4 * 16 + 1 = 65, the byte 'A', and i then skips the two
            // digits.
            bytes.append(char(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    return StrictText::fromUtf8(bytes);
}

bool isValidScheme(const QString &scheme)
{
    // The first character must be an ASCII letter, and later ones ASCII letters, digits, '+', '-'
    // or '.'; an empty scheme is refused.
    if (scheme.isEmpty() || !(scheme.at(0).isLetter() && scheme.at(0).unicode() < 0x80))
        return false;
    for (const QChar c : scheme) {
        const bool ok = (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == QLatin1Char('+') ||
                        c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    return true;
}

struct UriParts {
    QString scheme;
    QString host;
    QString path;  // still percent-encoded
    QString query; // still percent-encoded
};

std::optional<UriParts> splitUri(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // colon 0 means an empty scheme and -1 means no scheme; either rejects the text.
    if (colon <= 0)
        return std::nullopt;
    UriParts parts;
    parts.scheme = text.left(colon);
    if (!isValidScheme(parts.scheme))
        return std::nullopt;
    QString rest = text.mid(colon + 1);
    // The fragment is cut before the query is searched, so a '?' after '#' is not taken as a
    // query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        rest.remove(0, 2);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        QString authority = slash >= 0 ? rest.left(slash) : rest;
        parts.path = slash >= 0 ? rest.mid(slash) : QString();
        // User info up to the last '@' is dropped, then a port after the last ':', except in a
        // bracketed authority, whose colons are kept.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            authority.remove(0, at + 1);
        const qsizetype port = authority.lastIndexOf(QLatin1Char(':'));
        if (port >= 0 && !authority.startsWith(QLatin1Char('[')))
            authority.truncate(port);
        const auto host = percentDecode(authority, false);
        if (!host)
            return std::nullopt;
        parts.host = *host;
    } else {
        parts.path = rest;
    }
    return parts;
}

} // namespace

std::optional<TotpConfig> TotpConfig::fromUri(const QString &text)
{
    const QString pasted = text.trimmed();
    const auto parts = splitUri(pasted);
    if (!parts)
        return std::nullopt;
    if (parts->scheme.toLower() != QLatin1String("otpauth"))
        return std::nullopt;
    // The link counts as time-based when the host is "totp", the path starts with "/totp", or the
    // text contains "totp" anywhere, in any case.
    const bool timeBased = parts->host.toLower() == QLatin1String("totp") ||
                           parts->path.startsWith(QLatin1String("/totp")) ||
                           pasted.toLower().contains(QLatin1String("totp"));
    if (!timeBased)
        return std::nullopt;

    std::optional<QString> secret;
    std::optional<QString> issuerParameter;
    if (!parts->query.isEmpty()) {
        for (const QString &pair : parts->query.split(QLatin1Char('&'))) {
            if (pair.isEmpty())
                continue;
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            // A pair without '=' is a key with an empty value; an undecodable key or value in any
            // pair rejects the link, even in a pair that is not used.
            const auto key = percentDecode(equals >= 0 ? pair.left(equals) : pair, true);
            const auto value = percentDecode(equals >= 0 ? pair.mid(equals + 1) : QString(), true);
            if (!key || !value)
                return std::nullopt;
            if (*key == QLatin1String("secret"))
                secret = *value; // the last occurrence wins
            else if (*key == QLatin1String("issuer"))
                issuerParameter = *value;
        }
    }
    if (!secret || secret->trimmed().isEmpty())
        return std::nullopt;

    QString label = parts->path;
    if (label.startsWith(QLatin1Char('/')))
        label.remove(0, 1);
    if (label.startsWith(QLatin1String("totp/")))
        label.remove(0, 5);

    TotpConfig config;
    config.secret = secret->trimmed();
    config.issuer = issuerParameter ? issuerParameter->trimmed() : QString();
    // The label splits at its first raw ':', so "ACME:alice:x" gives account "alice:x" and issuer
    // "ACME", the issuer only when the parameter is absent or blank. Pieces are decoded after the
    // split, so "%3A" never splits, and a label without ':' is all account.
    if (label.contains(QLatin1Char(':'))) {
        QStringList pieces = label.split(QLatin1Char(':'));
        const QString first = pieces.takeFirst();
        if (config.issuer.isEmpty()) {
            const auto issuer = percentDecode(first.trimmed(), false);
            if (!issuer)
                return std::nullopt;
            config.issuer = *issuer;
        }
        const auto account = percentDecode(pieces.join(QLatin1Char(':')).trimmed(), false);
        if (!account)
            return std::nullopt;
        config.accountName = *account;
    } else {
        const auto account = percentDecode(label.trimmed(), false);
        if (!account)
            return std::nullopt;
        config.accountName = *account;
    }
    return config;
}
