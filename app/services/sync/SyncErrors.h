#pragma once

#include <stdexcept>

// Failures of the sync layer that a screen explains. The settings screen and the browser bridge
// match or show these texts, so they are fixed and kept here, in one place.
class SyncException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored or received sync text that cannot be read.
class SyncFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A programming state the operation cannot proceed from (shown as "Bad state: ..." by the bridge).
class SyncStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace SyncErrors {

// SyncException texts.
inline constexpr char kNotConnected[] = "Cloud provider is not connected";
inline constexpr char kNoBackup[] = "No backup found";
inline constexpr char kNoBackupOnCloud[] = "No backup found on cloud";
inline constexpr char kInvalidMasterPassword[] = "Invalid master password for this backup.";
inline constexpr char kInvalidDecryptPassword[] = "Invalid password for decrypting backup";
inline constexpr char kCannotDecryptBackup[] =
    "Cannot decrypt backup. If this backup is from a previous installation, please use Restore with Recovery Key.";
inline constexpr char kInvalidRecoveryKey[] = "Invalid recovery key or corrupted backup metadata";
inline constexpr char kLegacyRecoveryFailed[] = "Could not recover with recovery key for legacy backup format";
inline constexpr char kForeignEnvelope[] = "Remote vault envelope is not encrypted with the active vault key.";
inline constexpr char kUnsupportedVersion[] = "Unsupported sync file version: ";

// SyncFormatError texts. JSON decoders' own messages quote the input, which may hold item
// titles in clear, so fixed texts stand in for them.
inline constexpr char kInvalidBackupFormat[] = "Invalid backup format";
inline constexpr char kPayloadNotJson[] = "Sync data is not valid JSON";
inline constexpr char kPayloadNotObject[] = "Sync data is not a JSON object";
inline constexpr char kVersionNotInteger[] = "Sync file version must be an integer";
inline constexpr char kItemsNotList[] = "Sync file items must be a list";

// SyncStateError texts.
inline constexpr char kVaultLocked[] = "Vault is locked";
inline constexpr char kLockedDuringMerge[] = "Vault locked during merge";
inline constexpr char kKeyChanged[] = "The vault key changed during the sync";

} // namespace SyncErrors
