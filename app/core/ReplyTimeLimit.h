#pragma once

#include <QCoroTask>
#include <chrono>

class QNetworkReply;

// Waits for a network reply with a time limit, at which the reply is aborted.
namespace ReplyTimeLimit {

// A limit on the whole exchange, body included, so that a server trickling bytes cannot hold a
// small request open. True when the limit passed first.
QCoro::Task<bool> finishWithin(QNetworkReply *reply, std::chrono::milliseconds limit);

// A limit on silence: the wait starts again whenever bytes of the body go out or come in, so a
// large transfer that keeps moving is never cut for its length. Once the whole request body is
// handed over, the wait for the answer may last `answerWait` (the body may still sit in the
// system's buffers). True when a silence outlasted its limit.
QCoro::Task<bool> finishWhileMoving(QNetworkReply *reply, std::chrono::milliseconds silence,
                                    std::chrono::milliseconds answerWait);

} // namespace ReplyTimeLimit
