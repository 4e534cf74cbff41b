#include "services/bridge/BridgeRequestParser.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http = boost::beast::http;

namespace {
// Beast parses the last chunk in two calls when its end has not arrived yet, and the second call
// expects to be given again at least the five bytes of "0\r\n\r\n" (it asserts so). The rest of
// a chunked body is never shorter than that, so holding back smaller remainders costs nothing.
constexpr qsizetype kSmallestChunkedRest = 5;
} // namespace

struct BridgeRequestParser::Impl {
    http::request_parser<http::string_body> parser;
};

BridgeRequestParser::BridgeRequestParser() : m_impl(std::make_unique<Impl>())
{
    m_impl->parser.header_limit(std::uint32_t(kHeaderLimit));
    m_impl->parser.body_limit(kBodyLimit);
    // One structured element per call: the header first, on its own, so that it can be judged
    // before any of the body is taken in.
    m_impl->parser.eager(false);
}

BridgeRequestParser::~BridgeRequestParser() = default;

void BridgeRequestParser::takeHeader(bool force)
{
    if (m_headerTaken || (!force && !m_impl->parser.is_header_done()))
        return;
    m_headerTaken = true;
    const auto &message = m_impl->parser.get();
    m_httpVersion = message.version();
    m_request.method = QByteArray(message.method_string().data(), qsizetype(message.method_string().size()));
    QByteArray target(message.target().data(), qsizetype(message.target().size()));
    const qsizetype query = target.indexOf('?');
    m_request.path = query >= 0 ? target.left(query) : target;
    for (const auto &field : message) {
        m_request.headers.append(
            {QByteArray(field.name_string().data(), qsizetype(field.name_string().size())).toLower(),
             QByteArray(field.value().data(), qsizetype(field.value().size())).trimmed()});
    }
    // The parser answers content_length() only once it counts the header as done (it asserts
    // otherwise); a header cut short by the body limit is read from its field instead.
    if (m_impl->parser.is_header_done()) {
        if (const auto length = m_impl->parser.content_length()) {
            m_request.hasDeclaredLength = true;
            m_request.declaredLength = *length;
        }
    } else {
        for (const auto &header : m_request.headers) {
            bool ok = false;
            const qulonglong length = header.second.toULongLong(&ok);
            if (header.first == "content-length" && ok) {
                m_request.hasDeclaredLength = true;
                m_request.declaredLength = length;
            }
        }
    }
}

bool BridgeRequestParser::headerIsAcceptable() const
{
    // Two Host or Origin fields could be read differently by the gate and by a proxy in front;
    // a transfer coding other than chunked would leave the body to be read as the next request.
    int hosts = 0, origins = 0, codings = 0;
    for (const auto &[name, value] : m_request.headers) {
        if (name == "host")
            ++hosts;
        else if (name == "origin")
            ++origins;
        else if (name == "transfer-encoding") {
            ++codings;
            if (value.toLower() != "chunked")
                return false;
        }
    }
    // An HTTP/1.0 peer knows no transfer codings: such a request's framing is faulty.
    if (codings > 0 && m_httpVersion < 11)
        return false;
    return hosts <= 1 && origins <= 1 && codings <= 1;
}

bool BridgeRequestParser::headerHasBareLineFeed()
{
    // Beast takes no byte of the header until all of it has arrived, so the pending bytes start
    // at the request line; the body that may follow the header's end is not looked at.
    const qsizetype headerEnd = m_pending.indexOf("\r\n\r\n");
    const qsizetype end = headerEnd >= 0 ? headerEnd : m_pending.size();
    for (qsizetype at = qMax<qsizetype>(m_lineEndsCheckedTo, 0); at < end; ++at) {
        if (m_pending.at(at) == '\n' && (at == 0 || m_pending.at(at - 1) != '\r'))
            return true;
    }
    m_lineEndsCheckedTo = end;
    return false;
}

BridgeRequestParser::State BridgeRequestParser::fail(State state)
{
    m_state = state;
    m_pending.clear();
    m_pending.squeeze();
    return m_state;
}

BridgeRequestParser::State BridgeRequestParser::feed(const QByteArray &bytes)
{
    if (m_state == State::HeaderComplete)
        m_state = State::NeedMore;
    if (m_state != State::NeedMore)
        return m_state;
    m_received += quint64(bytes.size());
    m_pending.append(bytes);
    return parsePending();
}

BridgeRequestParser::State BridgeRequestParser::parsePending()
{
    auto &parser = m_impl->parser;
    // Beast would wait for a CR LF CR LF that a peer ending its lines with a bare LF never sends.
    if (!parser.is_header_done() && headerHasBareLineFeed())
        return fail(State::Malformed);
    while (!m_pending.isEmpty()) {
        if (parser.is_header_done() && parser.chunked() && m_pending.size() < kSmallestChunkedRest)
            break;
        boost::system::error_code error;
        const std::size_t used =
            parser.put(boost::asio::const_buffer(m_pending.constData(), std::size_t(m_pending.size())), error);
        m_pending.remove(0, qsizetype(used));
        if (error == http::error::body_limit) {
            // A declared length over the limit is caught while the header is finished: its
            // fields are all there even though the parser does not count it as done.
            takeHeader(true);
            return fail(headerIsAcceptable() ? State::BodyTooLarge : State::Malformed);
        }
        if (error == http::error::header_limit)
            return fail(State::HeaderTooLarge);
        if (error && error != http::error::need_more)
            return fail(State::Malformed);
        if (!m_headerTaken && parser.is_header_done()) {
            takeHeader();
            if (!headerIsAcceptable())
                return fail(State::Malformed);
        }
        if (parser.is_done())
            break;
        if (m_headerTaken && !m_headerReported) {
            m_headerReported = true;
            m_state = State::HeaderComplete;
            return m_state;
        }
        if (error == http::error::need_more || used == 0)
            break;
    }
    if (parser.is_done()) {
        auto &body = parser.get().body();
        m_request.body = QByteArray(body.data(), qsizetype(body.size()));
        std::string().swap(body);
        m_pending.clear();
        m_state = State::Complete;
        return m_state;
    }
    // Beast keeps accepting a header beyond the limit until it sees the line end; stop early.
    if (!parser.is_header_done() && quint64(m_pending.size()) > kHeaderLimit)
        return fail(State::HeaderTooLarge);
    // Beast counts only chunk sizes against the body limit and keeps an unfinished chunk-size
    // line or trailer section whole, however long: bound both, and the request as a whole.
    if (parser.is_header_done() && quint64(m_pending.size()) > kFramingLimit)
        return fail(State::BodyTooLarge);
    if (m_received > kRequestLimit)
        return fail(State::BodyTooLarge);
    return m_state;
}
