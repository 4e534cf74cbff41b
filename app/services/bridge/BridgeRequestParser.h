#pragma once

#include "services/bridge/BridgeHttpMessage.h"

#include <QByteArray>
#include <memory>

// Incremental HTTP/1.1 request parsing with limits enforced while reading: the header may take
// 16 KiB, the body 10 MiB. A declared length over the limit is refused as soon as the header is
// complete, before any of the body is read.
class BridgeRequestParser {
public:
    enum class State { NeedMore, Complete, BodyTooLarge, HeaderTooLarge, Malformed };

    static constexpr quint64 kHeaderLimit = 16 * 1024;
    static constexpr quint64 kBodyLimit = 10 * 1024 * 1024;

    BridgeRequestParser();
    ~BridgeRequestParser();

    // Feeds received bytes; returns the state after consuming what it could.
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }

    // Valid once the header is complete (also for BodyTooLarge).
    const BridgeHttpRequest &request() const { return m_request; }
    bool headerComplete() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QByteArray m_pending;
    BridgeHttpRequest m_request;
    State m_state = State::NeedMore;
    bool m_headerTaken = false;

    void takeHeader(bool force = false);
};
