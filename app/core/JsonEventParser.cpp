/*
 * Checks well-formedness and depth through the library's acceptor, which builds nothing.
 */
#include "core/JsonEventParser.h"

namespace BoundedJson {

bool accept(QByteArrayView text)
{
    nlohmann::detail::json_sax_acceptor<Json> acceptor;
    return saxParse(text, acceptor);
}

} // namespace BoundedJson
