/*
 * Classifies a token endpoint refusal as a grant lost for good from its status and JSON "error";
 * an unparsable body never counts as gone.
 */
#include "services/cloud/OAuthTokenError.h"

#include "services/cloud/CloudHttp.h"
#include "services/cloud/CloudJson.h"

#include <nlohmann/json.hpp>

bool OAuthTokenError::grantIsGone(const CloudHttpResponse &response)
{
    if (response.status != 400 && response.status != 401)
        return false;
    const auto json = CloudJson::parseObject(response.body);
    return json && CloudJson::text(*json, "error") == QStringLiteral("invalid_grant");
}
