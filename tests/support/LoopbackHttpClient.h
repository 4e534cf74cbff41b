#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// A raw HTTP/1.1 client for tests of our own servers on 127.0.0.1. It runs the event loop while
// waiting, so a server in the same thread keeps serving.
struct LoopbackHttpReply {
    bool received = false; // a complete status line and header arrived
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

namespace LoopbackHttpClient {

// Sends the bytes as they are and reads until the server closes (or the time runs out).
LoopbackHttpReply sendRaw(quint16 port, const QByteArray &request, int timeoutMs = 10000);

// Builds a request with Host 127.0.0.1:port, the given extra headers and, when a body is given,
// its Content-Length.
QByteArray buildRequest(const QByteArray &method, const QByteArray &path, quint16 port,
                        const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray *body = nullptr);

} // namespace LoopbackHttpClient
