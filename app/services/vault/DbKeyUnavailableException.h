#pragma once

#include <stdexcept>

// A wrapped database key exists, the loaded data key cannot open it and no clear key is left.
class DbKeyUnavailableException : public std::runtime_error {
public:
    DbKeyUnavailableException() : std::runtime_error("The database key cannot be opened with this vault key") {}
};
