#pragma once

#include <QCoroTask>
#include <chrono>

class QNetworkReply;

// Waits for a network reply to finish within a limit on the whole exchange, body included, so
// that a server trickling bytes cannot hold a request open. At the limit the reply is aborted.
namespace ReplyTimeLimit {

// True when the limit passed first (the reply was aborted).
QCoro::Task<bool> finishWithin(QNetworkReply *reply, std::chrono::milliseconds limit);

} // namespace ReplyTimeLimit
