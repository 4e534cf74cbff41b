#pragma once

#include <QCoroTask>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

struct ItemPayload;

// An item payload that decrypts but is not a JSON object. The message never quotes it.
class ItemPayloadFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Item payloads to and from their stored form, under the loaded data key.
namespace ItemPayloadCipher {
// The payload of encryptedPayload; the empty text is the empty object. Throws what
// CryptoService::decrypt throws (VaultLockedError, CryptoError) and ItemPayloadFormatError.
QCoro::Task<nlohmann::ordered_json> open(QString encryptedPayload);
// The editor's reading of encryptedPayload (ItemPayloadFormat::read), straight from the decrypted
// bytes: neither a text of the payload nor its tree is made. Throws as open does, and
// PasskeyFormatError as the reading does.
QCoro::Task<ItemPayload> read(QString encryptedPayload, qint64 nowMs);
// The stored form of a payload. Throws what CryptoService::encrypt throws.
QCoro::Task<QString> seal(nlohmann::ordered_json payload);
} // namespace ItemPayloadCipher
