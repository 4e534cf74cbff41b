// Cipher texts and salt texts as they come from the keychain, the store and the cloud.
#include "core/crypto/SecureBytes.h"
#include "services/vault/CipherText.h"
#include "services/vault/KeyDerivation.h"
#include "support/FuzzApp.h"

// Every input is tried against each reader in turn, and each try catches on its own, so a reader
// that throws does not stop the readers after it.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One fixed 32-byte key, built once, serves every input; a text that does not open under it is
    // expected to throw.
    static const SecureBytes key(QByteArray(32, '\x5a'));
    // Invalid UTF-8 turns into replacement characters, so every input reaches the readers as some
    // text.
    const QString text = QString::fromUtf8(FuzzApp::bytes(data, size));
    try {
        const SecureBytes plain = CipherText::openBytes(text, key);
        const QByteArray bytes = plain.toByteArray();
        const QString again = CipherText::sealBytes(bytes, key);
        // Whatever opens must seal again and open back to the same bytes.
        FUZZ_CHECK(CipherText::openBytes(again, key).toByteArray() == bytes);
    } catch (const std::exception &) {
    }
    try {
        (void)CipherText::openText(text, key);
    } catch (const std::exception &) {
    }
    try {
        const KeyDerivation::DecodedSalt salt = KeyDerivation::decodeSalt(text);
        // A salt that decodes must carry a positive iteration count.
        FUZZ_CHECK(salt.iterations > 0);
    } catch (const std::exception &) {
    }
    try {
        (void)KeyDerivation::isLegacySalt(text);
    } catch (const std::exception &) {
    }
    return 0;
}
