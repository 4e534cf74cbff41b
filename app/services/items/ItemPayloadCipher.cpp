#include "services/items/ItemPayloadCipher.h"

#include "models/ItemPayload.h"
#include "services/vault/CryptoService.h"

#include <nlohmann/json.hpp>

namespace ItemPayloadCipher {

QCoro::Task<nlohmann::ordered_json> open(QString encryptedPayload)
{
    if (encryptedPayload.isEmpty())
        co_return nlohmann::ordered_json::object();
    QString plain = co_await CryptoService::decrypt(encryptedPayload);
    auto payload = ItemPayloadFormat::parseObjectText(plain);
    plain.fill(QChar(0));
    if (!payload)
        throw ItemPayloadFormatError("The item payload is not a JSON object");
    nlohmann::ordered_json result = std::move(*payload);
    co_return result;
}

QCoro::Task<QString> seal(nlohmann::ordered_json payload)
{
    std::string text = ItemPayloadFormat::dump(payload);
    QString plain = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::fill(text.begin(), text.end(), '\0');
    QString cipherText = co_await CryptoService::encrypt(plain);
    plain.fill(QChar(0));
    co_return cipherText;
}

} // namespace ItemPayloadCipher
