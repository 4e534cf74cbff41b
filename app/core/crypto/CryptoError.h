#pragma once

#include <stdexcept>

// A cipher or encoding failure. The message never quotes the data involved.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
