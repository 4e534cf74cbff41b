#pragma once

#include "services/vault/RecoveredKey.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The recovery key's wrap of the data key: the recovery key text and the variants a typed one
// is tried in, the reset of the master password with it, and the recovery metadata that sync
// envelopes carry.
class RecoveryWrap {
public:
    // "XXXX-XXXX-XXXX-XXXX" from 16 random bytes.
    static QString makeKeyText();
    // The typed text trimmed, normalised (no spaces or dashes, upper case) and, at 16
    // characters, grouped in fours.
    static QStringList keyVariants(const QString &input);
    // This installation's data key under its own recovery wraps; nothing is stored or loaded.
    static QCoro::Task<std::optional<RecoveredKey>> findKey(QString recoveryKey);
    // The reset for a key already found. On failure every key entry is put back as it was and
    // nothing is loaded.
    static QCoro::Task<bool> resetWithFoundKey(RecoveredKey found, QString newPassword);
    static QCoro::Task<bool> reset(QString recoveryKey, QString newPassword);
    // Wraps the data key under variant again at full strength when saltText is legacy.
    // Failures are logged, never raised.
    static QCoro::Task<void> upgradeIfLegacy(QString variant, QString saltText, SecureBytes dek);
    // "recovery_salt", "wrapped_dek_recovery", "verification_token"[, "master_salt",
    // "wrapped_dek_master"] in this order, or nothing while one of the first three is missing.
    // Read once per unlock.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> metadata();
};
