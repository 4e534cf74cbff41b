#include "services/vault/LoadedDataKey.h"

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "services/vault/BiometricWrap.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/VaultKeychain.h"

#include <openssl/crypto.h>
#include <optional>

namespace {

struct DataKeyCopies {
    std::optional<SecureBytes> dekBytes;
    std::shared_ptr<SecureBytes> dekKey;
    quint64 accessEpoch = 0;
};

DataKeyCopies &dataKeyCopies()
{
    static DataKeyCopies instance;
    return instance;
}

} // namespace

std::shared_ptr<const SecureBytes> LoadedDataKey::shared()
{
    return dataKeyCopies().dekKey;
}

bool LoadedDataKey::isLoaded()
{
    return bool(dataKeyCopies().dekKey);
}

quint64 LoadedDataKey::accessEpoch()
{
    return dataKeyCopies().accessEpoch;
}

void LoadedDataKey::wipe()
{
    DataKeyCopies &copies = dataKeyCopies();
    ++copies.accessEpoch;
    // A fingerprint check still waiting belongs to the access that ends here.
    BiometricWrap::cancelPrompt();
    VaultKeychain::forgetRecoveryMetadata();
    if (copies.dekBytes)
        copies.dekBytes->clear();
    copies.dekBytes.reset();
    // Operations that already took the shared key keep the object, not the key: its bytes are
    // zeroed here, for every holder at once.
    if (copies.dekKey)
        OPENSSL_cleanse(copies.dekKey->data(), size_t(copies.dekKey->size()));
    copies.dekKey.reset();
    KeyRewrite::wipe();
}

void LoadedDataKey::load(const SecureBytes &dek)
{
    if (dek.size() != Aes256Gcm::kKeySize)
        throw CryptoError("Key must be 32 bytes");
    wipe();
    dataKeyCopies().dekBytes.emplace(dek);
    dataKeyCopies().dekKey = std::make_shared<SecureBytes>(dek);
}
