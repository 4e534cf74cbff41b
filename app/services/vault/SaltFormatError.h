#pragma once

#include <stdexcept>

// A salt text whose iteration count lies outside the accepted range.
class SaltFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
