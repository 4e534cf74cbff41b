#pragma once

#include <stdexcept>

// A stored passkey field that does not read. The message never quotes the value.
class PasskeyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
