#pragma once

#include <exception>

// What a failure of a cloud store says about trying again.
namespace CloudFailure {

// The network failed, or the service was busy or throttled (429, 500, 502, 503, 504, Drive's
// 403 rate limits) after the client's own tries: the same pass may work later.
bool isTransient(const std::exception &error);

} // namespace CloudFailure
