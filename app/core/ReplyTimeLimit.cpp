/*
 * Both functions arm a single-shot timer whose timeout sets the flag and aborts the reply, then
 * await the reply's end and stop the timer. The flag and the timer live in the coroutine frame,
 * and the timeout connection ends when the timer is destroyed with that frame.
 */
#include "core/ReplyTimeLimit.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>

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

QCoro::Task<bool> ReplyTimeLimit::finishWhileMoving(QNetworkReply *reply, std::chrono::milliseconds silence,
                                                    std::chrono::milliseconds answerWait)
{
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    const std::chrono::milliseconds afterBody = std::max(silence, answerWait);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer,
                     [&timer, silence, afterBody](qint64 sent, qint64 total) {
                         // Any movement restarts the wait at silence. Once the whole body is sent,
                         // with silence at 30 s and answerWait at 120 s for example, the wait
                         // becomes 120 s.
                         timer.start(total > 0 && sent >= total ? afterBody : silence);
                     });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&timer, silence] { timer.start(silence); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&timer, silence] { timer.start(silence); });
    timer.start(silence);
    co_await qCoro(reply).waitForFinished();
    timer.stop();
    co_return timedOut;
}
