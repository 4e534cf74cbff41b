#include "platform/DeepLinks.h"

#include "engine/MethodChannel.h"

#include <QPointer>

DeepLinks::DeepLinks(BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_channel(new MethodChannel(messenger, QLatin1String(kChannel)))
{
    QPointer<DeepLinks> self(this);
    m_channel->setMethodCallHandler([self](const MethodCall &call, MethodChannel::ReplyCallback reply) {
        if (call.method != QLatin1String("openUrl")) {
            reply(MethodReply::notImplemented());
            return;
        }
        const QUrl url(call.arguments.toString(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("drennvale")) {
            reply(MethodReply::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Not a drennvale URL")));
            return;
        }
        if (self)
            emit self->urlReceived(url);
        reply(MethodReply::success());
    });
}

DeepLinks::~DeepLinks()
{
    delete m_channel;
}
