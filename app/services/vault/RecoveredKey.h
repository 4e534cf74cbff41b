#pragma once

#include "core/crypto/SecureBytes.h"

#include <QString>

// A data key found with a recovery key, with what it was found with: the variant of the typed
// key that matched, and the salt, wrap and token that proved it.
struct RecoveredKey {
    SecureBytes dek;
    QString variant;
    QString salt;
    QString wrap;
    QString token;
};
