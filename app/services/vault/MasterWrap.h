#pragma once

#include "core/crypto/SecureBytes.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The master password's wrap of the data key: set-up (which also makes the recovery wrap and
// the token), the password unlock with its clean-up, the check and change of the password, and
// the migration of a vault of the earlier, password-derived key.
class MasterWrap {
public:
    static QCoro::Task<bool> isFirstLaunch();
    // Loads a new data key and returns the recovery key text.
    static QCoro::Task<QString> setUp(QString password);
    static QCoro::Task<void> completeSetup();
    static QCoro::Task<bool> unlock(QString password);
    // Throws VaultLockedError when locked; the old password is not checked here.
    static QCoro::Task<void> change(QString newPassword);
    static QCoro::Task<bool> verify(QString password);
    // Wraps the data key under password again at full strength when saltText is legacy.
    // Failures are logged, never raised.
    static QCoro::Task<void> upgradeIfLegacy(QString password, QString saltText, SecureBytes dek);
    // Clean-up after a successful unlock (and the pick-up of a pending key rewrite); failures
    // are logged, never raised.
    static QCoro::Task<void> tidyAfterUnlock();

private:
    // The candidates of the master salt, the master wrap and the token, in this order.
    static QCoro::Task<QList<QStringList>> masterCandidates();
    // The biometric refresh, the upgrade of a legacy wrap, the pick-up of a pending key rewrite
    // and the removal of legacy entries; failures are logged, never raised.
    static QCoro::Task<void> tidyAfterPasswordUnlock(QString password, QString saltText, SecureBytes dek);
    // Wraps dek under password and under a new recovery key, and writes both wraps, the token and
    // the biometric wrap of a vault that has none yet; returns the recovery key.
    static QCoro::Task<QString> writeFirstWraps(QString password, SecureBytes dek);
    static QCoro::Task<bool> migrateLegacyVault(QString password);
    static QCoro::Task<void> removeLegacyTraces();
    // The removals of removeLegacyTraces without its test; raises what a removal raised.
    static QCoro::Task<void> removeLegacyEntries();
};
