/*
 * Serialises method calls and replies with QDataStream, with encoder and decoder set to the same
 * stream version. A call is the method string followed by one QVariant. A reply is empty for not
 * implemented; otherwise it is a one-byte tag followed by either the value or the error code,
 * message and details. Decoders reject stream errors and leftover bytes: a bad call decodes to
 * nullopt, a bad reply to a CODEC_ERROR reply.
 */
#include "engine/StandardMethodCodec.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Fixed rather than left at the library default, so both sides lay out bytes identically.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
constexpr quint8 kSuccessTag = 0;
constexpr quint8 kErrorTag = 1;

QDataStream &prepared(QDataStream &stream)
{
    stream.setVersion(kStreamVersion);
    return stream;
}

} // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepared(stream) << call.method << call.arguments;
    return bytes;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray &message)
{
    QDataStream stream(message);
    MethodCall call;
    prepared(stream) >> call.method >> call.arguments;
    // Trailing bytes count as malformed, as does input that is too short.
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return call;
}

QByteArray StandardMethodCodec::encodeReply(const MethodReply &reply)
{
    QByteArray bytes;
    // Only notImplemented encodes as an empty array, which decodeReply maps back to it.
    if (reply.isNotImplemented())
        return bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepared(stream);
    if (reply.isSuccess())
        stream << kSuccessTag << reply.value;
    else
        stream << kErrorTag << reply.errorCode << reply.errorMessage << reply.errorDetails;
    return bytes;
}

MethodReply StandardMethodCodec::decodeReply(const QByteArray &message)
{
    if (message.isEmpty())
        return MethodReply::notImplemented();
    QDataStream stream(message);
    prepared(stream);
    quint8 tag = 0xff;
    stream >> tag;
    MethodReply reply;
    if (tag == kSuccessTag) {
        reply.kind = MethodReply::Kind::Success;
        stream >> reply.value;
    } else if (tag == kErrorTag) {
        reply.kind = MethodReply::Kind::Error;
        stream >> reply.errorCode >> reply.errorMessage >> reply.errorDetails;
    } else {
        // A tag other than 0 or 1 gives an error reply, whatever bytes follow.
        return MethodReply::error(QStringLiteral("CODEC_ERROR"), QStringLiteral("Unknown reply envelope"));
    }
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return MethodReply::error(QStringLiteral("CODEC_ERROR"), QStringLiteral("Malformed reply envelope"));
    return reply;
}

// Lists and maps are accepted only when every element is, checked recursively; a list holding one
// unsupported element, such as a date, makes the whole value unsupported.
bool StandardMethodCodec::isSupportedValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList: {
        const auto list = value.toList();
        return std::all_of(list.begin(), list.end(), [](const QVariant &v) { return isSupportedValue(v); });
    }
    case QMetaType::QVariantMap: {
        const auto map = value.toMap();
        return std::all_of(map.begin(), map.end(), [](const QVariant &v) { return isSupportedValue(v); });
    }
    default:
        return false;
    }
}
