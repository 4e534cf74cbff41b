#include "services/bridge/BridgeRequestParser.h"

#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http = boost::beast::http;

struct BridgeRequestParser::Impl {
    http::request_parser<http::string_body> parser;
};

BridgeRequestParser::BridgeRequestParser() : m_impl(std::make_unique<Impl>())
{
    m_impl->parser.header_limit(std::uint32_t(kHeaderLimit));
    m_impl->parser.body_limit(kBodyLimit);
    m_impl->parser.eager(true);
}

BridgeRequestParser::~BridgeRequestParser() = default;

bool BridgeRequestParser::headerComplete() const
{
    return m_impl->parser.is_header_done();
}

void BridgeRequestParser::takeHeader(bool force)
{
    if (m_headerTaken || (!force && !m_impl->parser.is_header_done()))
        return;
    m_headerTaken = true;
    const auto &message = m_impl->parser.get();
    m_request.method = QByteArray(message.method_string().data(), qsizetype(message.method_string().size()));
    QByteArray target(message.target().data(), qsizetype(message.target().size()));
    const qsizetype query = target.indexOf('?');
    m_request.path = query >= 0 ? target.left(query) : target;
    for (const auto &field : message) {
        m_request.headers.append({QByteArray(field.name_string().data(), qsizetype(field.name_string().size())).toLower(),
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

BridgeRequestParser::State BridgeRequestParser::feed(const QByteArray &bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    m_pending.append(bytes);
    while (!m_pending.isEmpty()) {
        boost::system::error_code error;
        const std::size_t used =
            m_impl->parser.put(boost::asio::const_buffer(m_pending.constData(), std::size_t(m_pending.size())), error);
        m_pending.remove(0, qsizetype(used));
        takeHeader();
        if (error == http::error::need_more)
            break;
        if (error == http::error::body_limit) {
            // A declared length over the limit is caught while the header is finished: its
            // fields are all there even though the parser does not count it as done.
            takeHeader(true);
            m_state = State::BodyTooLarge;
            m_pending.clear();
            return m_state;
        }
        if (error == http::error::header_limit) {
            m_state = State::HeaderTooLarge;
            m_pending.clear();
            return m_state;
        }
        if (error) {
            m_state = State::Malformed;
            m_pending.clear();
            return m_state;
        }
        if (m_impl->parser.is_done())
            break;
        if (used == 0)
            break;
    }
    // Beast keeps accepting a header beyond the limit until it sees the line end; stop early.
    if (!m_impl->parser.is_header_done() && quint64(m_pending.size()) > kHeaderLimit) {
        m_state = State::HeaderTooLarge;
        m_pending.clear();
        return m_state;
    }
    if (m_impl->parser.is_done()) {
        auto &body = m_impl->parser.get().body();
        m_request.body = QByteArray(body.data(), qsizetype(body.size()));
        std::string().swap(body);
        m_state = State::Complete;
    }
    return m_state;
}
