#include "services/vault/KeyRewrite.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "platform/SecureStore.h"
#include "services/vault/CipherText.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/VaultKeychain.h"

#include <openssl/crypto.h>
#include <optional>

namespace {

// The data key replaced by an adoption whose rewrite of local rows is not done yet.
std::shared_ptr<SecureBytes> &rewritePreviousKey()
{
    static std::shared_ptr<SecureBytes> instance;
    return instance;
}

} // namespace

std::shared_ptr<const SecureBytes> KeyRewrite::previousKey()
{
    return rewritePreviousKey();
}

QCoro::Task<void> KeyRewrite::writeTrace(SecureBytes previous, SecureBytes dek)
{
    co_await VaultKeychain::store().write(
        KeyEntry::rewritePrevious,
        CipherText::sealBytes(QByteArray::fromRawData(previous.constData(), previous.size()), dek));
}

void KeyRewrite::hold(const SecureBytes &previous)
{
    rewritePreviousKey() = std::make_shared<SecureBytes>(previous);
}

void KeyRewrite::wipe()
{
    auto &previous = rewritePreviousKey();
    if (previous)
        OPENSSL_cleanse(previous->data(), size_t(previous->size()));
    previous.reset();
}

QCoro::Task<void> KeyRewrite::loadPending()
{
    try {
        // Read during the unlock's derivation when it was a password unlock.
        const auto wrapped = co_await VaultKeychain::read(KeyEntry::rewritePrevious);
        const auto key = LoadedDataKey::shared();
        if (!wrapped || !key)
            co_return;
        std::optional<SecureBytes> previous;
        try {
            previous = CipherText::openBytes(*wrapped, *key);
        } catch (const CryptoError &) {
        }
        if (!previous || previous->size() != Aes256Gcm::kKeySize) {
            // Written by an adoption that never completed: its keys are not the loaded ones, so
            // the rows were never moved off this key.
            DebugLog::write(QStringLiteral("CryptoService: dropping the trace of an adoption that did not complete"));
            co_await VaultKeychain::store().remove(KeyEntry::rewritePrevious);
            co_return;
        }
        hold(*previous);
        DebugLog::write(QStringLiteral("CryptoService: an interrupted key rewrite will be resumed"));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not read the pending key rewrite: ") + describe(error));
    }
}

QCoro::Task<void> KeyRewrite::finish()
{
    co_await VaultKeychain::store().remove(KeyEntry::rewritePrevious);
    wipe();
}
