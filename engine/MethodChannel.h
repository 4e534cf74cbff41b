#pragma once

#include "engine/MethodCall.h"
#include "engine/MethodReply.h"

#include <QString>
#include <functional>

class BinaryMessenger;

// A named channel of method calls over a BinaryMessenger with the standard codec.
class MethodChannel {
public:
    using ReplyCallback = std::function<void(const MethodReply &reply)>;
    // The handler answers through the callback, at once or later (from any thread).
    using CallHandler = std::function<void(const MethodCall &call, ReplyCallback reply)>;

    MethodChannel(BinaryMessenger *messenger, QString name);

    const QString &name() const { return m_name; }

    void invokeMethod(const QString &method, const QVariant &arguments, ReplyCallback onReply = {}) const;
    void setMethodCallHandler(CallHandler handler) const;

private:
    BinaryMessenger *m_messenger;
    QString m_name;
};
