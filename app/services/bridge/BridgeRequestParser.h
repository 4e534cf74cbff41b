#pragma once

#include "services/bridge/BridgeHttpMessage.h"

#include <QByteArray>
#include <memory>

// Incremental HTTP/1.1 request parsing with limits enforced while reading. The header may take
// 16 KiB and the body 10 MiB; everything else a request is made of (chunk sizes, extensions,
// trailers) counts too, so that one request never makes us hold more than the two limits
// together. A declared length over the limit is refused as soon as the header is complete,
// before any of the body is read.
//
// The parser stops once when the header is complete (HeaderComplete) so that the request can be
// judged before its body is read; the next feed(), with or without new bytes, goes on.
class BridgeRequestParser {
public:
    enum class State { NeedMore, HeaderComplete, Complete, BodyTooLarge, HeaderTooLarge, Malformed };

    static constexpr quint64 kHeaderLimit = 16 * 1024;
    static constexpr quint64 kBodyLimit = 10 * 1024 * 1024;
    // Every byte of one request: header, body and the framing of a chunked body.
    static constexpr quint64 kRequestLimit = kHeaderLimit + kBodyLimit;
    // One chunk-size line with its extensions, or the trailer section.
    static constexpr quint64 kFramingLimit = 4 * 1024;

    BridgeRequestParser();
    ~BridgeRequestParser();

    // Feeds received bytes; returns the state after consuming what it could.
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }

    // Valid once the header is complete (also for BodyTooLarge).
    const BridgeHttpRequest &request() const { return m_request; }
    bool headerComplete() const { return m_headerTaken; }
    // What this request has made us hold so far, consumed or waiting.
    quint64 bytesReceived() const { return m_received; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QByteArray m_pending;
    BridgeHttpRequest m_request;
    State m_state = State::NeedMore;
    bool m_headerTaken = false;
    bool m_headerReported = false;
    quint64 m_received = 0;
    unsigned m_httpVersion = 11;
    // How far the header's line ends have been checked for a bare line feed.
    qsizetype m_lineEndsCheckedTo = 0;

    State parsePending();
    void takeHeader(bool force = false);
    bool headerIsAcceptable() const;
    bool headerHasBareLineFeed();
    State fail(State state);
};
