#pragma once

#include <QString>

// Random passwords from the secure random source.
class PasswordGenerator {
public:
    // Lower-case letters always; the switches add upper case, digits and symbols. When the
    // length allows, every chosen class occurs at least once. A length below 1 gives "".
    static QString generate(int length, bool upperCase, bool digits, bool symbols);
};
