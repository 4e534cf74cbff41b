#pragma once

#include "services/bridge/BridgeHttpMessage.h"
#include "services/bridge/BridgeRequestParser.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <optional>

// One accepted socket: reads one request under the parser's limits and its time limits, has its
// header judged before any of the body is read, hands the complete request to the handler and
// writes the reply with "Connection: close". Deletes itself when done.
class BridgeConnection : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Judges a request whose header is complete, before its body is read: a reply refuses it.
        std::function<std::optional<BridgeHttpResponse>(const BridgeHttpRequest &header)> gate;
        // Answers a complete request that passed the gate.
        std::function<QCoro::Task<BridgeHttpResponse>(BridgeHttpRequest request)> handle;
        // Answers a request that cannot be read to its end (400, 408, 413, 431); passedGate
        // tells whether its header was judged and let through.
        std::function<BridgeHttpResponse(const BridgeHttpRequest &request, int status, bool passedGate)> refuse;
    };

    struct Limits {
        // Silence between two reads.
        int idleMs = 10'000;
        // From the connection to the end of the header; a legitimate client sends it at once.
        int headerMs = 5'000;
        // From the connection to the end of the body, however steadily the bytes arrive.
        int requestMs = 30'000;
    };

    BridgeConnection(QTcpSocket *socket, Handlers handlers, Limits limits, QObject *parent = nullptr);
    ~BridgeConnection() override;

    void abort();
    bool hasPassedGate() const { return m_passedGate; }

signals:
    // The header passed the gate; from now on the connection is not made to give way.
    void passedGate();
    // The request has been read (or refused); from now on the connection holds no body.
    void answered();
    void finished();

private:
    void onReadyRead();
    void onTimeout();
    bool judgeHeader();
    void dispatch();
    void stopReading();
    void refuse(int status, bool drainAfter);
    void reply(const BridgeHttpResponse &response, bool drainAfter);
    void finish();

    QPointer<QTcpSocket> m_socket;
    Handlers m_handlers;
    BridgeRequestParser m_parser;
    QTimer m_idleTimer;
    QTimer m_headerTimer;
    QTimer m_requestTimer;
    QTimer m_drainTimer;
    bool m_judged = false;
    bool m_passedGate = false;
    bool m_answered = false;
    bool m_finished = false;
    qint64 m_drained = 0;
};
