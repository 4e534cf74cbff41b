#pragma once

#include "models/VaultItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class SecureBytes;

// The password-protected backup file: the whole vault with its payloads decrypted, encrypted
// under a key derived from a password of the user's choosing, so that any installation can
// import it under its own data key.
//
// Outer object: {"version":3,"kdf_iterations":N,"salt","nonce","mac","ciphertext"} (base64),
// AES-256-GCM under PBKDF2-HMAC-SHA256 of the password. Inner: {"version":3,"items":[...]}, each
// item its map without "encrypted_payload", then "payload" in the clear; version 2 (read only)
// carries "encrypted_payload" instead.
namespace BackupFileFormat {

inline constexpr int kVersion = 3;
inline constexpr int kExportIterations = 600000;
inline constexpr int kDefaultImportIterations = 100000;
inline constexpr int kMinIterations = 100000;
inline constexpr int kMaxIterations = 10000000;
inline constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// A backup file that does not read. Messages name the problem, never the content.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an import reads of a file's outer object, decoded.
struct Outer {
    QByteArray salt;
    QByteArray nonce;
    QByteArray tag;
    QByteArray ciphertext;
    qint64 iterations = kDefaultImportIterations;
};

// The outer object of a file's text. None when it lacks "salt" or "ciphertext"; throws
// FormatError when it is over 64 MiB in UTF-8, not a JSON object, a member does not read or the
// iteration count is out of range (all before any key is derived).
std::optional<Outer> readOuter(const QString &content);

// The file's text: the outer object of the inner text's cipher text, as an ordered compact
// encoder writes it.
QString outerText(const QByteArray &salt, const QByteArray &nonce, const QByteArray &tag, const QByteArray &ciphertext);

// One item's entry of the inner list: the members of its map in their order, the cipher text
// left out, then the payload in the clear (its bytes, valid UTF-8).
std::string itemEntry(const VaultItem &item, QByteArrayView plainPayload);
// Appends the JSON string of valid UTF-8 as a compact encoder writes it: quotes, backslashes
// and control characters escaped, everything else as it stands.
void appendJsonText(std::string &out, std::string_view utf8);
// The size of what appendJsonText appends, quotes included.
size_t jsonTextSize(std::string_view utf8);

// The inner object of the entries in the order of `items` (an item without an entry is left
// out), as a compact encoder writes it.
std::string innerText(const QList<VaultItem> &items, const QHash<QString, std::string> &entries);

// The inner object's version, 1 when absent; throws FormatError when it is not an integer.
qint64 innerVersion(const nlohmann::ordered_json &inner);
// Throws FormatError when the inner object has "items" and it is not a list.
void requireItemList(const nlohmann::ordered_json &inner);

// What an import reads of an inner item: its map, and in version 3 its payload in the clear.
inline constexpr auto kItemKeys = [] {
    std::array<std::string_view, std::size(VaultItem::kMapKeys) + 1> keys{};
    std::copy(std::begin(VaultItem::kMapKeys), std::end(VaultItem::kMapKeys), keys.begin());
    keys.back() = "payload";
    return keys;
}();
// Where "payload" is among them.
inline constexpr std::size_t kPayloadMember = std::size(VaultItem::kMapKeys);

// The bytes the file key is derived from: the password's UTF-8 exactly as typed.
SecureBytes passwordBytes(const QString &password);

// The vault's data key, which the payloads are decrypted with for an export and sealed with on
// an import; throws VaultLockedError while the vault is locked.
std::shared_ptr<const SecureBytes> requireKey();

// Every byte the text owns: a short text lives inside the string itself, where moving it out
// leaves its bytes behind.
void wipe(std::string &text);

// Wipes a text on every way out of a scope.
struct WipeOnExit {
    std::string &text;
    ~WipeOnExit() { wipe(text); }
};

} // namespace BackupFileFormat
