/*
 * Turns stored item payloads into JSON trees or editor readings, and trees back into stored text,
 * through the crypto service. open decrypts to text and parses it. read decrypts straight to
 * secure bytes under the already loaded key and hands them to the format reader. seal dumps a tree
 * and encrypts it. Each path overwrites its plaintext copies once they have been parsed or
 * encrypted.
 */
#include "services/items/ItemPayloadCipher.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/SecureBytes.h"
#include "models/ItemPayload.h"
#include "services/vault/CryptoService.h"
#include "services/vault/VaultLockedError.h"

#include <nlohmann/json.hpp>

namespace ItemPayloadCipher {

QCoro::Task<nlohmann::ordered_json> open(QString encryptedPayload)
{
    if (encryptedPayload.isEmpty())
        co_return nlohmann::ordered_json::object();
    QString plain = co_await CryptoService::decrypt(encryptedPayload);
    auto payload = ItemPayloadFormat::parseObjectText(plain);
    // The text is zeroed before the result is checked, so a payload that is not an object is wiped
    // too.
    plain.fill(QChar(0));
    if (!payload)
        throw ItemPayloadFormatError("The item payload is not a JSON object");
    nlohmann::ordered_json result = std::move(*payload);
    co_return result;
}

QCoro::Task<ItemPayload> read(QString encryptedPayload, qint64 nowMs)
{
    if (encryptedPayload.isEmpty())
        co_return ItemPayload();
    // The lock is checked before the loaded-key decryption, so a locked vault gives
    // VaultLockedError; an empty payload needs no unlock.
    if (!CryptoService::isUnlocked())
        throw VaultLockedError("Vault is locked");
    SecureBytes plain;
    try {
        plain = CryptoService::decryptBytesWithLoadedKey(encryptedPayload);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Decryption error: ") + describe(error));
        // The error is logged and rethrown unchanged, so callers see the same exception type.
        throw;
    }
    // The reader checks the UTF-8 itself, as the text's decoder would have.
    std::optional<ItemPayload> payload =
        ItemPayloadFormat::read(QByteArrayView(plain.constData(), plain.size()), nowMs);
    plain.clear();
    if (!payload)
        throw ItemPayloadFormatError("The item payload is not a JSON object");
    ItemPayload result = std::move(*payload);
    co_return result;
}

QCoro::Task<QString> seal(nlohmann::ordered_json payload)
{
    std::string text = ItemPayloadFormat::dump(payload);
    QString plain = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // The UTF-8 buffer is zeroed as soon as it has been copied into the QString.
    std::fill(text.begin(), text.end(), '\0');
    QString cipherText = co_await CryptoService::encrypt(plain);
    plain.fill(QChar(0));
    co_return cipherText;
}

} // namespace ItemPayloadCipher
