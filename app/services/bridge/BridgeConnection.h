#pragma once

#include "services/bridge/BridgeHttpMessage.h"
#include "services/bridge/BridgeRequestParser.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// One accepted socket: reads one request under the parser's limits, hands it to the handler and
// writes the reply with "Connection: close". Deletes itself when done.
class BridgeConnection : public QObject {
    Q_OBJECT
public:
    // The handler answers a complete request. earlyReply answers a request that cannot be read
    // (too large, malformed, timed out) so that the gate's headers still apply.
    using Handler = std::function<QCoro::Task<BridgeHttpResponse>(BridgeHttpRequest request)>;
    using EarlyReply = std::function<BridgeHttpResponse(const BridgeHttpRequest &request, int status)>;

    BridgeConnection(QTcpSocket *socket, Handler handler, EarlyReply earlyReply, int idleTimeoutMs,
                     QObject *parent = nullptr);
    ~BridgeConnection() override;

    void abort();

signals:
    // The request has been read (or refused); from now on the connection holds no body.
    void answered();
    void finished();

private:
    void onReadyRead();
    void onIdleTimeout();
    void dispatch();
    void reply(const BridgeHttpResponse &response, bool drainAfter);
    void finish();

    QPointer<QTcpSocket> m_socket;
    Handler m_handler;
    EarlyReply m_earlyReply;
    BridgeRequestParser m_parser;
    QTimer m_idleTimer;
    QTimer m_drainTimer;
    bool m_answered = false;
    bool m_finished = false;
    qint64 m_drained = 0;
};
