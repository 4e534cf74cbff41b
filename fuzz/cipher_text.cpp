// Cipher texts and salt texts as they come from the keychain, the store and the cloud.
#include "core/crypto/SecureBytes.h"
#include "services/vault/CryptoService.h"
#include "support/FuzzApp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const SecureBytes key(QByteArray(32, '\x5a'));
    const QString text = QString::fromUtf8(FuzzApp::bytes(data, size));
    try {
        const SecureBytes plain = CryptoService::_decryptBytesWithKey(text, key);
        const QByteArray bytes = plain.toByteArray();
        const QString again = CryptoService::_encryptBytesWithKey(bytes, key);
        FUZZ_CHECK(CryptoService::_decryptBytesWithKey(again, key).toByteArray() == bytes);
    } catch (const std::exception &) {
    }
    try {
        (void)CryptoService::_decryptTextWithKey(text, key);
    } catch (const std::exception &) {
    }
    try {
        const CryptoService::DecodedSalt salt = CryptoService::_decodeSalt(text);
        FUZZ_CHECK(salt.iterations > 0);
    } catch (const std::exception &) {
    }
    try {
        (void)CryptoService::_isLegacySalt(text);
    } catch (const std::exception &) {
    }
    return 0;
}
