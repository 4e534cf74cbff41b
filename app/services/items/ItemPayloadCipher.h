#pragma once

#include <QCoroTask>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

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
// The stored form of a payload. Throws what CryptoService::encrypt throws.
QCoro::Task<QString> seal(nlohmann::ordered_json payload);
} // namespace ItemPayloadCipher
