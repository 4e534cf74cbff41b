#pragma once

#include "services/cloud/CloudStoreErrors.h"

struct CloudHttpResponse;

// The token endpoint refused the refresh token for good (revoked, expired, of another client):
// the saved sign-in can never work again and is forgotten.
class CloudGrantRevoked : public CloudStoreException {
public:
    using CloudStoreException::CloudStoreException;
};

namespace OAuthTokenError {

// A 400 or 401 answer of a token endpoint whose "error" is "invalid_grant". Any other refusal
// (a server failure, a throttled or malformed request, a wrong client secret) leaves the grant
// standing.
bool grantIsGone(const CloudHttpResponse &response);

} // namespace OAuthTokenError
