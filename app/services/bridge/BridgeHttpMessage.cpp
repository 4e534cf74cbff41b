/*
 * Looks up request headers, sets response headers and writes a response as HTTP/1.1 bytes: status
 * line, the caller's headers in order, a Content-Length taken from the body, Connection: close,
 * then the body.
 */
#include "services/bridge/BridgeHttpMessage.h"

QByteArray BridgeHttpRequest::header(const QByteArray &name) const
{
    // Only the wanted name is lower-cased, since stored names already are: "Content-Type" finds
    // "content-type". An absent header and an empty one both give empty text, and hasHeader tells
    // them apart.
    const QByteArray wanted = name.toLower();
    for (const auto &[key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

bool BridgeHttpRequest::hasHeader(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &entry : headers) {
        if (entry.first == wanted)
            return true;
    }
    return false;
}

void BridgeHttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        // Only the first match is replaced, and it keeps its stored spelling; with no match the
        // name is appended as given.
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 423:
        return "Locked";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed still get a phrase, so the status line keeps its three parts.
        return "Status";
    }
}
} // namespace

QByteArray BridgeHttpResponse::serialize() const
{
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}
