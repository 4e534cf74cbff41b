#include "core/ReplyTimeLimit.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QTimer>

QCoro::Task<bool> ReplyTimeLimit::finishWithin(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    timer.start(limit);
    co_await qCoro(reply).waitForFinished();
    timer.stop();
    co_return timedOut;
}
