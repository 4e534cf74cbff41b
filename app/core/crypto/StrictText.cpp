#include "core/crypto/StrictText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <type_traits>

namespace StrictText {

namespace {

// Standard alphabet, padding required; a table lookup per character instead of Qt's decoder,
// which is several times slower on the multi-megabyte texts of a whole vault. Writes into
// `target`, which holds at least length / 4 * 3 bytes; the decoded length, or -1 when the text is
// not base64 in its canonical form.
template <typename Char> qsizetype decodeBase64(const Char *text, qsizetype length, char *target)
{
    static const auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    if (length % 4 != 0)
        return -1;
    if (length == 0)
        return 0;
    qsizetype padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    char *const start = target;
    const auto value = [&](qsizetype at) -> int {
        const auto c = static_cast<std::make_unsigned_t<Char>>(text[at]);
        if constexpr (sizeof(Char) == 1)
            return table[c];
        else
            return c < 256 ? table[c] : -1;
    };
    const qsizetype fullQuads = length / 4 - (padding ? 1 : 0);
    if constexpr (sizeof(Char) == 1) {
        // Bytes: each character's value looked up already shifted to its place in the quad's 24
        // bits, with a bit above them for a character outside the alphabet; one test per quad.
        static constexpr uint32_t kOutside = 1u << 24;
        static const auto placed = [] {
            std::array<std::array<uint32_t, 256>, 4> values{};
            for (int place = 0; place < 4; ++place)
                for (int c = 0; c < 256; ++c)
                    values[place][c] = table[c] < 0 ? kOutside : uint32_t(table[c]) << (18 - 6 * place);
            return values;
        }();
        const auto *bytes = reinterpret_cast<const unsigned char *>(text);
        for (qsizetype quad = 0; quad < fullQuads; ++quad, bytes += 4) {
            const uint32_t bits = placed[0][bytes[0]] | placed[1][bytes[1]] | placed[2][bytes[2]] | placed[3][bytes[3]];
            if (bits & kOutside)
                return -1;
            *target++ = char(bits >> 16);
            *target++ = char(bits >> 8);
            *target++ = char(bits);
        }
    } else {
        for (qsizetype quad = 0; quad < fullQuads; ++quad) {
            const qsizetype at = quad * 4;
            const int a = value(at), b = value(at + 1), c = value(at + 2), d = value(at + 3);
            if ((a | b | c | d) < 0)
                return -1;
            const uint32_t bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
            *target++ = char(bits >> 16);
            *target++ = char(bits >> 8);
            *target++ = char(bits);
        }
    }
    if (padding) {
        const qsizetype at = length - 4;
        const int a = value(at), b = value(at + 1), c = padding == 1 ? value(at + 2) : 0;
        if ((a | b | c) < 0)
            return -1;
        // The bits past the last whole byte must be zero: otherwise several texts would stand
        // for the same bytes, and a changed text would pass here to fail later as a bad tag.
        if (padding == 2 ? (b & 0x0f) != 0 : (c & 0x03) != 0)
            return -1;
        const uint32_t bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        *target++ = char(bits >> 16);
        if (padding == 1)
            *target++ = char(bits >> 8);
    }
    return target - start;
}

template <typename Char> std::optional<QByteArray> decodeBase64(const Char *text, qsizetype length)
{
    QByteArray out(length / 4 * 3, Qt::Uninitialized);
    const qsizetype decoded = decodeBase64(text, length, out.data());
    if (decoded < 0)
        return std::nullopt;
    out.truncate(decoded);
    return out;
}

} // namespace

std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    return decodeBase64(text.constData(), text.size());
}

std::optional<QByteArray> fromBase64(const QString &text)
{
    return decodeBase64(text.utf16(), text.size());
}

qsizetype fromBase64Into(QByteArrayView text, char *target)
{
    return decodeBase64(text.data(), text.size(), target);
}

QString toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64Url(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f || c == QLatin1Char('='))
            return std::nullopt;
    }
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!result || text.size() % 4 == 1)
        return std::nullopt;
    return result.decoded;
}

QString toBase64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> fromUtf8(const QByteArray &bytes)
{
    // ConvertInitialBom keeps a leading U+FEFF as text instead of dropping it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> toUtf8(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace StrictText
