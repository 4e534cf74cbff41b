#include "core/crypto/StrictText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace StrictText {

std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // Qt accepts unpadded input; the stored forms always carry their padding.
    if (text.size() % 4 != 0)
        return std::nullopt;
    return result.decoded;
}

std::optional<QByteArray> fromBase64(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return fromBase64(text.toLatin1());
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
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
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
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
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
