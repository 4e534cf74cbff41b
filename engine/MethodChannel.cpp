/*
 * Puts StandardMethodCodec on top of a messenger channel. invokeMethod encodes the call and
 * decodes the reply bytes for the callback. setMethodCallHandler installs a messenger handler that
 * decodes incoming calls and encodes each MethodReply. The messenger pointer is not owned.
 */
#include "engine/MethodChannel.h"

#include "engine/BinaryMessenger.h"
#include "engine/StandardMethodCodec.h"

MethodChannel::MethodChannel(BinaryMessenger *messenger, QString name) : m_messenger(messenger), m_name(std::move(name))
{
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, ReplyCallback onReply) const
{
    m_messenger->send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}),
                      [onReply = std::move(onReply)](const QByteArray &bytes) {
                          // An empty reply, from a channel without a handler, decodes to
                          // notImplemented.
                          if (onReply)
                              onReply(StandardMethodCodec::decodeReply(bytes));
                      });
}

void MethodChannel::setMethodCallHandler(CallHandler handler) const
{
    // Clearing removes the messenger's handler, so later calls get empty replies.
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, BinaryMessenger::Reply reply) {
            const auto call = StandardMethodCodec::decodeMethodCall(message);
            // A call that does not decode is answered with CODEC_ERROR, and the handler is never
            // called.
            if (!call) {
                reply(StandardMethodCodec::encodeReply(
                    MethodReply::error(QStringLiteral("CODEC_ERROR"), QStringLiteral("Malformed method call"))));
                return;
            }
            handler(*call, [reply](const MethodReply &answer) { reply(StandardMethodCodec::encodeReply(answer)); });
        });
}
