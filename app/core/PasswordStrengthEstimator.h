#pragma once

#include "core/PasswordStrength.h"

#include <QString>

// Rates a password by length, character classes, a list of common passwords and predictable
// patterns (few distinct characters, keyboard or alphabet runs).
class PasswordStrengthEstimator {
public:
    static PasswordStrength evaluate(const QString &password);
};
