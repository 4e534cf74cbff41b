#pragma once

#include <stdexcept>

// An operation that needs the data key ran while the vault is locked.
class VaultLockedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
