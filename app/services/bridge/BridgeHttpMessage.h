#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One request as the bridge sees it: header names are lower-cased, the body is complete.
struct BridgeHttpRequest {
    QByteArray method;
    QByteArray path; // the target without its query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hasDeclaredLength = false;
    quint64 declaredLength = 0;

    // The value of the first header of that name (matched without regard to case), or empty.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// One reply; the connection adds Content-Length and "Connection: close".
struct BridgeHttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray serialize() const;
};
