#pragma once

#include "services/vault/RecoveredKey.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Adoption of another installation's key material, as a cloud backup carries it: its data key
// is unwrapped with that vault's master password or recovery key, proven by its token, and then
// takes the place of this installation's key entries (the old data key kept for the rewrite of
// local rows, see KeyRewrite).
class KeyAdoption {
public:
    // Nothing is stored or loaded; none on a mismatch or an error.
    static QCoro::Task<std::optional<SecureBytes>> unwrapMasterKey(QString masterSalt, QString password,
                                                                   QString verificationToken, QString wrappedMaster);
    // With the recovery key, tried in its variants; nothing is stored or loaded.
    static QCoro::Task<std::optional<RecoveredKey>>
    unwrapRecoveryKey(QString recoveryKey, QString recoverySalt, QString verificationToken, QString wrappedRecovery);
    // The adoptions of a data key already unwrapped (and proven). On failure every key entry is
    // put back as it was and nothing is loaded.
    static QCoro::Task<bool> adoptMasterKey(SecureBytes dek, QString masterSalt, QString password, QString recoverySalt,
                                            QString verificationToken, QString wrappedMaster, QString wrappedRecovery);
    static QCoro::Task<bool> adoptRecoveryKey(RecoveredKey found, QString newPassword);

private:
    // The loaded data key when it is not dek: the key whose rows are to be rewritten.
    static std::optional<SecureBytes> replacedKey(const SecureBytes &dek);
    // After the entries are written: loads dek, holds the replaced key for the rewrite and wraps
    // the open database's key under dek.
    static QCoro::Task<void> loadAdopted(SecureBytes dek, std::optional<SecureBytes> previous);
};
