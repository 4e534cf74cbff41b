#pragma once

#include "core/crypto/SecureBytes.h"

#include <QCoroTask>

class BiometricPrompt;
class PreferencesStore;

// The biometric wrap of the data key and the fingerprint unlock. The wrapping key is never
// stored: the Secret Service lets every program of the user read every entry, so a key kept
// there beside its wrap would open the vault without a finger. It lives in this process only,
// made at the first wrap of a run and wiped when the process ends, and fingerprint unlock works
// from the first password unlock of each run on.
class BiometricWrap {
public:
    // The prompt may be null (unlock then reports false).
    static void install(PreferencesStore &preferences, BiometricPrompt *prompt);
    // Refreshes the wrap of dek when "biometric_enabled" is on, else removes the wrap. Failures
    // are logged, never raised.
    static QCoro::Task<void> save(SecureBytes dek);
    static QCoro::Task<void> remove();
    // Throws VaultLockedError when locked; stores the wrap whatever the preference holds.
    static QCoro::Task<void> enable();
    static QCoro::Task<bool> unlock();
    // False from start until the first unlock that wraps the data key for it.
    static bool keyHeld();
    // Ends a fingerprint check that is waiting; its unlock gives false.
    static void cancelPrompt();

private:
    static QCoro::Task<void> storeWrap(SecureBytes dek);
    // Asks for a finger for the access of epoch; true when it was accepted within that access.
    static QCoro::Task<bool> askForFinger(BiometricPrompt *prompt, quint64 epoch);
};
