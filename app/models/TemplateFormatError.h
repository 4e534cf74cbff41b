#pragma once

#include <stdexcept>

// A catalogue entry with a missing key or a value of the wrong kind. The message names the key,
// never the value.
class TemplateFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
