/*
 * Keeps the vault's data key sealed with a random wrapping key that lives only in this process,
 * and opens the vault with it after a fingerprint check. install supplies the preferences and the
 * prompt. save or enable writes the wrap from the loaded key, and remove drops the wrapping key
 * and the keychain entries. unlock asks for a finger, tries the wrapping key against the stored
 * wraps and tokens, and loads the key it finds. The wrapping key is never stored, so until this
 * run writes a wrap, unlock returns false without prompting. The access epoch is checked after
 * each wait, so a result overtaken by a lock or another unlock is dropped.
 */
#include "services/vault/BiometricWrap.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/crypto/SecureRandom.h"
#include "platform/BiometricPrompt.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"
#include "services/vault/CipherText.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/LoadedDataKey.h"
#include "services/vault/MasterWrap.h"
#include "services/vault/VaultKeychain.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VerificationToken.h"

#include <optional>

namespace {

// There is one instance for the whole process, reached only through biometricState(), and all its
// members start empty.
struct BiometricState {
    PreferencesStore *preferences = nullptr;
    BiometricPrompt *prompt = nullptr;
    // The biometric wrapping key of this run (see the class comment).
    std::optional<SecureBytes> kek;
    // Fingerprint checks that are waiting for a finger.
    int promptsWaiting = 0;
};

BiometricState &biometricState()
{
    static BiometricState instance;
    return instance;
}

} // namespace

// Until this runs, save treats biometric unlock as off and removes the entries, and unlock returns
// false. A null prompt has the same effect on unlock.
void BiometricWrap::install(PreferencesStore &preferences, BiometricPrompt *prompt)
{
    biometricState().preferences = &preferences;
    biometricState().prompt = prompt;
}

QCoro::Task<void> BiometricWrap::save(SecureBytes dek)
{
    try {
        bool enabled = false;
        // A preference that cannot be read counts as off, so a failing store leads to removal and
        // not to a new wrap.
        try {
            PreferencesStore *preferences = biometricState().preferences;
            enabled = preferences && preferences->getBool(KeyEntry::biometricEnabled).value_or(false);
        } catch (const std::exception &) {
            enabled = false;
        }
        if (!enabled) {
            co_await remove();
            co_return;
        }
        co_await storeWrap(dek);
    } catch (const std::exception &error) {
        // Errors are only logged, so save never throws to its caller.
        DebugLog::write(QStringLiteral("CryptoService: Error securing biometric DEK: ") + describe(error));
    }
}

QCoro::Task<void> BiometricWrap::storeWrap(SecureBytes dek)
{
    // No hardware-backed wrap is offered by this platform's host, so the software key is used,
    // held in this process only.
    if (!biometricState().kek)
        biometricState().kek.emplace(SecureRandom::bytes(32));
    // The key is made on first use and kept until remove, so every wrap written in this run opens
    // with the same key.
    const SecureBytes kek = *biometricState().kek;
    // fromRawData reads dek's bytes in place without copying them, and dek lives until the call
    // returns.
    const QString wrapped = CipherText::sealBytes(QByteArray::fromRawData(dek.constData(), dek.size()), kek);
    co_await VaultKeychain::store().write(KeyEntry::wrappedBiometric, wrapped);
    // A wrapping key that an earlier version kept in the keychain goes. This only tidies: it runs
    // after the key is loaded, so a removal that fails is logged and never undoes an unlock.
    try {
        const QStringList earlierKey{KeyEntry::biometricKek};
        co_await VaultKeychain::removeUnlessAbsent(earlierKey);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not remove legacy entries after unlock: ") +
                        describe(error));
    }
}

QCoro::Task<void> BiometricWrap::remove()
{
    // The key is reset before the removals, so even when the keychain fails, keyHeld is false and
    // unlock refuses without prompting.
    biometricState().kek.reset();
    // Asked for at once: each removal is a round trip to the keychain, and every unlock without
    // biometric unlock makes all three, unless it read during its derivation that none exists.
    const QStringList entries{KeyEntry::wrappedBiometric, KeyEntry::wrappedBiometric + KeyEntry::misplaced,
                              KeyEntry::biometricKek};
    co_await VaultKeychain::removeUnlessAbsent(entries);
}

bool BiometricWrap::keyHeld()
{
    return biometricState().kek.has_value();
}

void BiometricWrap::cancelPrompt()
{
    // Only a prompt counted in promptsWaiting is cancelled; with none waiting, this does nothing.
    if (biometricState().promptsWaiting > 0 && biometricState().prompt)
        biometricState().prompt->cancel();
}

QCoro::Task<void> BiometricWrap::enable()
{
    const auto key = LoadedDataKey::shared();
    if (!key)
        throw VaultLockedError("Vault is locked. Cannot enable biometric unlock.");
    const SecureBytes dek = *key;
    // A failed write is logged and the task still completes; only a locked vault makes enable
    // throw.
    try {
        co_await storeWrap(dek);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Error securing biometric DEK: ") + describe(error));
    }
}

QCoro::Task<bool> BiometricWrap::askForFinger(BiometricPrompt *prompt, quint64 epoch)
{
    bool authenticated = false;
    try {
        const bool deviceSupported = co_await prompt->isDeviceSupported();
        const bool canCheck = co_await prompt->canCheckBiometrics();
        if (!deviceSupported && !canCheck)
            co_return false;
        const bool enrolled = co_await prompt->hasEnrolledBiometrics();
        // Missing enrollment stops the check here only when canCheckBiometrics also reported
        // false.
        if (!enrolled && !canCheck) {
            DebugLog::write(QStringLiteral("CryptoService: No enrolled biometric hardware found."));
            co_return false;
        }
        // The count is raised only around authenticate and lowered on both the normal and the
        // throwing path, so cancelPrompt acts only while a prompt is open.
        ++biometricState().promptsWaiting;
        try {
            authenticated =
                co_await prompt->authenticate(QStringLiteral("Unlock Drennvale"), BiometricPrompt::Options{});
        } catch (...) {
            --biometricState().promptsWaiting;
            throw;
        }
        --biometricState().promptsWaiting;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Hardware biometric authentication error: ") + describe(error));
        co_return false;
    }
    // A lock or another unlock during the prompt changes the epoch, and then the finger opens
    // nothing.
    if (epoch != LoadedDataKey::accessEpoch()) {
        DebugLog::write(QStringLiteral("CryptoService: Biometric result of an earlier attempt ignored."));
        co_return false;
    }
    if (!authenticated) {
        DebugLog::write(QStringLiteral("CryptoService: Hardware biometric authentication rejected or cancelled."));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> BiometricWrap::unlock()
{
    try {
        const QStringList wraps = co_await VaultKeychain::candidates(KeyEntry::wrappedBiometric);
        if (wraps.isEmpty())
            co_return false;
        BiometricPrompt *prompt = biometricState().prompt;
        if (!prompt)
            co_return false;
        // Without this run's wrapping key no finger can open the vault: no prompt.
        if (!biometricState().kek) {
            DebugLog::write(QStringLiteral("CryptoService: Biometric KEK missing in secure hardware storage."));
            co_return false;
        }
        const quint64 epoch = LoadedDataKey::accessEpoch();
        const bool accepted = co_await askForFinger(prompt, epoch);
        if (!accepted)
            co_return false;
        // Wraps with this prefix are left out; only the rest are tried with the wrapping key.
        QStringList softwareWraps;
        for (const QString &wrap : wraps) {
            if (!wrap.startsWith(QStringLiteral("ks1:")))
                softwareWraps << wrap;
        }
        const QStringList tokens = co_await VaultKeychain::candidates(KeyEntry::token);
        if (softwareWraps.isEmpty() || tokens.isEmpty())
            co_return false;
        // The reads above may have let a lock or another unlock in.
        if (!biometricState().kek || epoch != LoadedDataKey::accessEpoch()) {
            DebugLog::write(QStringLiteral("CryptoService: Biometric result of an earlier attempt ignored."));
            co_return false;
        }
        const SecureBytes kek = *biometricState().kek;
        // A match gives the wrap, the token and the data key it used. Without a match, unlock
        // returns false.
        auto match = VerificationToken::findKey(kek, softwareWraps, tokens,
                                                QStringLiteral("CryptoService: Biometric unlock failed: "));
        if (match) {
            co_await VaultKeychain::settle(KeyEntry::wrappedBiometric, match->wrap);
            co_await VaultKeychain::settle(KeyEntry::token, match->token);
            // The key is loaded only after both entries are settled, so a settle that throws
            // leaves the vault locked and unlock returns false.
            LoadedDataKey::load(match->dek);
            co_await MasterWrap::tidyAfterUnlock();
            co_return true;
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: Biometric unlock failed: ") + describe(error));
    }
    co_return false;
}
