#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

// A tiny HTTP/1.1 server on 127.0.0.1 (or another loopback address) for tests of REST clients. Each request is answered
// by the handler; a reply can also hang (never answer) or trickle its body slowly.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray reason = "OK";
        bool hang = false;                            // accept the request and never answer
        int trickleMs = 0;                            // when above 0: send the headers, then one body byte per interval
        bool reset = false;                           // drop the connection without any answer
        qsizetype cutAfter = -1;                      // when 0 or above: send the headers (the whole body's
                                                      // length) and that many body bytes, then drop the connection
        QList<QPair<QByteArray, QByteArray>> headers; // extra headers (Location, Content-Type)
        bool chunked = false;                         // the body in chunks, without a declared length

        // The connection dropped without an answer.
        static Response dropped()
        {
            Response response;
            response.reset = true;
            return response;
        }
    };
    using Handler = std::function<Response(const Request &)>;

    // A loopback address other than 127.0.0.1 (a second host) falls back to 127.0.0.1 where the
    // system does not answer on it.
    explicit LoopbackHttpServer(Handler handler, QObject *parent = nullptr,
                                const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

    // Every connection from now on reads requests and writes answers at about this many bytes
    // a second (0: as fast as the system goes): a slow link on the loopback.
    void setRate(qint64 bytesPerSecond) { m_rate = bytesPerSecond; }

    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const;
    const QList<Request> &requests() const { return m_requests; }

private:
    void onConnection();
    void serve(class QTcpSocket *socket, QByteArray *buffer);
    // Writes the bytes at the rate, then closes the connection (drops it when `drop`).
    void writePaced(class QTcpSocket *socket, QByteArray bytes, bool drop);
    qint64 slice() const;

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    qint64 m_rate = 0;
};
