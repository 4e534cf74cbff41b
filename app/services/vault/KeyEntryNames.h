#pragma once

#include <QString>

// The keychain entries of the key hierarchy. Fixed: every installation's keychain holds them
// under these names.
namespace KeyEntry {
inline const QString setupComplete = QStringLiteral("setup_complete");
inline const QString masterSalt = QStringLiteral("master_salt");
inline const QString wrappedMaster = QStringLiteral("wrapped_dek_master");
inline const QString recoverySalt = QStringLiteral("recovery_salt");
inline const QString wrappedRecovery = QStringLiteral("wrapped_dek_recovery");
inline const QString token = QStringLiteral("verification_token");
inline const QString dekSalt = QStringLiteral("dek_salt");
inline const QString masterHash = QStringLiteral("master_hash");
inline const QString cachedPassword = QStringLiteral("cached_password");
inline const QString wrappedBiometric = QStringLiteral("wrapped_dek_biometric");
inline const QString biometricKek = QStringLiteral("biometric_kek");
inline const QString dbKeyWrapped = QStringLiteral("db_key_wrapped");
inline const QString dbKey = QStringLiteral("db_key");
inline const QString biometricEnabled = QStringLiteral("biometric_enabled");
inline const QString rewritePrevious = QStringLiteral("rewrite_previous_dek");
// Appended to an entry's name for its previous value while a two-phase write runs.
inline const QString misplaced = QStringLiteral("__misplaced");
} // namespace KeyEntry
