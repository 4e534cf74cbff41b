/*
 * Routes byte messages to per-channel handlers kept in a hash, always by way of the event loop.
 * send queues a call to deliver on this object's thread. deliver wraps the caller's callback so it
 * fires at most once and is posted back to this thread, then hands the wrapped callback to the
 * channel's handler.
 */
#include "engine/BinaryMessenger.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <memory>

BinaryMessenger::BinaryMessenger(QObject *parent) : QObject(parent)
{
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, Reply onReply)
{
    // Queued, so send returns before any handler runs, even when called on the messenger's own
    // thread.
    QMetaObject::invokeMethod(
        this,
        [this, channel, message, onReply = std::move(onReply)]() mutable {
            deliver(channel, message, std::move(onReply));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    // An empty handler removes the channel, which then answers with empty replies.
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool BinaryMessenger::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

void BinaryMessenger::deliver(const QString &channel, const QByteArray &message, Reply onReply)
{
    // The reply may be given later and from another thread; it always reaches the caller on
    // this messenger's thread, at most once.
    QPointer<BinaryMessenger> self(this);
    // Shared by every copy of reply, so a handler that keeps copies and answers twice gets through
    // only once.
    auto answered = std::make_shared<std::atomic_bool>(false);
    Reply reply = [self, answered, onReply = std::move(onReply)](const QByteArray &bytes) {
        // Also dropped when the messenger is gone or the caller gave no callback.
        if (answered->exchange(true) || !self || !onReply)
            return;
        QMetaObject::invokeMethod(
            self, [onReply, bytes] { onReply(bytes); }, Qt::QueuedConnection);
    };
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd()) {
        // With no handler the reply is empty, which decodeReply reads as not implemented.
        reply(QByteArray());
        return;
    }
    (*it)(message, reply);
}
