#pragma once

#include "engine/MethodCall.h"
#include "engine/MethodReply.h"

#include <QByteArray>
#include <optional>

// The channels' standard codec: QDataStream at a fixed version over QVariant values.
// Supported values: null, bool, int, qint64, double, QString, QByteArray, QVariantList and
// QVariantMap, nested freely. A reply is a success flag with a value, or an error code,
// message and details; an empty byte array is the "not implemented" reply.
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray &message);

    static QByteArray encodeReply(const MethodReply &reply);
    static MethodReply decodeReply(const QByteArray &message);

    // True when the value holds only kinds the codec carries.
    static bool isSupportedValue(const QVariant &value);
};
