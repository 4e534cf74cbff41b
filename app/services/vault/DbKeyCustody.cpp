#include "services/vault/DbKeyCustody.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/SecureStore.h"
#include "services/vault/CipherText.h"
#include "services/vault/DbKeyUnavailableException.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/VaultKeychain.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VaultStateError.h"

#include <exception>
#include <optional>

namespace {

// The passphrase the open database was opened with.
std::optional<SecureBytes> &openDatabaseKey()
{
    static std::optional<SecureBytes> instance;
    return instance;
}

QStringList clearKeyEntries()
{
    return {KeyEntry::dbKey, KeyEntry::dbKey + KeyEntry::misplaced};
}

// The entries that candidates() reads (or finds read ahead) and keeps for opened(), which follows
// within one open.
QStringList keyEntries()
{
    return QStringList{KeyEntry::dbKeyWrapped} + clearKeyEntries();
}

struct ForgetKeyEntryReads {
    ForgetKeyEntryReads() = default;
    ForgetKeyEntryReads(const ForgetKeyEntryReads &) = delete;
    ForgetKeyEntryReads &operator=(const ForgetKeyEntryReads &) = delete;
    ~ForgetKeyEntryReads() { DbKeyCustody::forgetReads(); }
};

} // namespace

QCoro::Task<void> DbKeyCustody::readAhead()
{
    co_await VaultKeychain::readAhead(keyEntries());
}

void DbKeyCustody::forgetReads()
{
    VaultKeychain::forgetKeptReads(keyEntries());
}

QCoro::Task<QStringList> DbKeyCustody::candidates(bool *isNew)
{
    if (isNew)
        *isNew = false;
    QStringList keys;
    // Asked for at once (the clear key's candidates too): each is a round trip to the keychain,
    // unless the unlock read it ahead. The answers are kept for opened(), which follows once the
    // database is open; an open that ends otherwise forgets them (forgetReads()).
    auto wrappedRead = VaultKeychain::readAndKeep(KeyEntry::dbKeyWrapped);
    auto clearRead = VaultKeychain::candidates(KeyEntry::dbKey, true);
    std::optional<QString> wrapped;
    QStringList clearKeys;
    std::exception_ptr failure;
    try {
        wrapped = co_await std::move(wrappedRead);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        clearKeys = co_await std::move(clearRead);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (wrapped) {
        const auto dek = LoadedDataKey::shared();
        if (!dek)
            throw VaultLockedError("Vault is locked");
        try {
            keys << CipherText::openText(*wrapped, *dek);
        } catch (const std::exception &) {
            // Still under the key an interrupted adoption replaced.
            if (const auto previous = KeyRewrite::previousKey()) {
                try {
                    keys << CipherText::openText(*wrapped, *previous);
                } catch (const std::exception &) {
                }
            }
        }
    }
    for (const QString &clear : clearKeys) {
        if (!keys.contains(clear))
            keys << clear;
    }
    if (!keys.isEmpty())
        co_return keys;
    if (wrapped)
        throw DbKeyUnavailableException();
    const QString fresh = StrictText::toBase64(SecureRandom::bytes(32).toByteArray());
    if (!LoadedDataKey::isLoaded())
        co_await VaultKeychain::store().write(KeyEntry::dbKey, fresh);
    else
        co_await storeWrapped(fresh);
    if (isNew)
        *isNew = true;
    co_return QStringList{fresh};
}

QCoro::Task<bool> DbKeyCustody::holdsKeyOfThisVault()
{
    // Asked of the keychain itself, never of what an earlier open kept.
    VaultKeychain::forgetKeptReads(keyEntries());
    const auto wrapped = co_await VaultKeychain::store().read(KeyEntry::dbKeyWrapped);
    if (wrapped) {
        for (const auto &key : {LoadedDataKey::shared(), KeyRewrite::previousKey()}) {
            if (!key)
                continue;
            try {
                QString opened = CipherText::openText(*wrapped, *key);
                opened.fill(QChar(0));
                co_return true;
            } catch (const std::exception &) {
            }
        }
    }
    const QStringList clearKeys = co_await VaultKeychain::candidates(KeyEntry::dbKey);
    co_return !clearKeys.isEmpty();
}

QCoro::Task<void> DbKeyCustody::opened(QString key)
{
    // What candidates() read and kept serves this open only.
    const ForgetKeyEntryReads forget;
    openDatabaseKey().emplace(key.toLatin1());
    if (!LoadedDataKey::isLoaded()) {
        co_await VaultKeychain::settle(KeyEntry::dbKey, key);
        co_return;
    }
    co_await storeWrapped(key);
    // Both removals at once, none when the candidates found neither entry.
    const QStringList clearEntries = clearKeyEntries();
    co_await VaultKeychain::removeUnlessAbsent(clearEntries);
}

QCoro::Task<void> DbKeyCustody::storeWrapped(QString key)
{
    const auto dek = LoadedDataKey::shared();
    if (!dek)
        throw VaultLockedError("Vault is locked");
    // Kept by candidates() when the open that it began ends here.
    const auto existing = co_await VaultKeychain::read(KeyEntry::dbKeyWrapped);
    if (existing) {
        try {
            if (CipherText::openText(*existing, *dek) == key)
                co_return;
        } catch (const std::exception &) {
        }
    }
    co_await VaultKeychain::store().write(KeyEntry::dbKeyWrapped, CipherText::sealText(key, *dek));
    const auto readBack = co_await VaultKeychain::store().read(KeyEntry::dbKeyWrapped);
    if (!readBack || CipherText::openText(*readBack, *dek) != key)
        throw VaultStateError("The wrapped database key could not be verified");
}

QCoro::Task<void> DbKeyCustody::rebindOpenKey()
{
    if (!openDatabaseKey())
        co_return;
    try {
        const SecureBytes &open = *openDatabaseKey();
        co_await storeWrapped(QString::fromLatin1(open.constData(), open.size()));
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not re-wrap the database key: ") + describe(error));
    }
}

QCoro::Task<void> DbKeyCustody::discard()
{
    forgetOpenKey();
    co_await VaultKeychain::store().remove(KeyEntry::dbKeyWrapped);
}

bool DbKeyCustody::hasOpenKey()
{
    return openDatabaseKey().has_value();
}

void DbKeyCustody::forgetOpenKey()
{
    openDatabaseKey().reset();
}
