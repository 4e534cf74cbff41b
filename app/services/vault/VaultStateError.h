#pragma once

#include <stdexcept>

// A vault or database state that an operation cannot proceed from.
class VaultStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
