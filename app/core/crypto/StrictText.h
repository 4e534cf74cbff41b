#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Decoders that refuse bad input instead of skipping or substituting it.
namespace StrictText {

// Standard base64 with "=" padding, in its one canonical form; nothing on any character outside
// the alphabet, and nothing when the bits past the last byte are not zero.
std::optional<QByteArray> fromBase64(const QByteArray &text);
std::optional<QByteArray> fromBase64(const QString &text);
QString toBase64(const QByteArray &bytes);
// The same decoding into `target`, which holds at least text.size() / 4 * 3 bytes, for readers
// that decode many texts into one buffer: the decoded length, or -1 where fromBase64 gives nothing.
qsizetype fromBase64Into(QByteArrayView text, char *target);

// base64url without padding (accepts missing padding only).
std::optional<QByteArray> fromBase64Url(const QString &text);
QString toBase64Url(const QByteArray &bytes);

// UTF-8 that must be well formed; nothing on a malformed byte.
std::optional<QString> fromUtf8(const QByteArray &bytes);
// Nothing when the text holds a lone surrogate.
std::optional<QByteArray> toUtf8(const QString &text);

} // namespace StrictText
