#pragma once

// The four levels of the strength meter, weakest first.
enum class PasswordStrength {
    weak,
    fair,
    good,
    strong,
};
