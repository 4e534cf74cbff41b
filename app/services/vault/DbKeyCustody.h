#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Custody of the database key: wrapped under the data key ("db_key_wrapped") once a data key is
// loaded, in clear ("db_key") before that, and the key the open database was opened with, which
// is wrapped again under every data key an adoption or reset loads.
class DbKeyCustody {
public:
    // Keys to try in order, never empty; *isNew (when given) tells whether the key was just made
    // because no key entry existed. Throws VaultLockedError while a wrapped key exists and the
    // vault is locked, DbKeyUnavailableException for a wrapped key of another vault.
    static QCoro::Task<QStringList> candidates(bool *isNew);
    // Reads the key entries that candidates() reads and keeps their answers for it: an unlock asks
    // for them while its derivation runs, and the open that follows it finds them read. The
    // answers are forgotten once that open has ended, or at the lock.
    static QCoro::Task<void> readAhead();
    // Forgets what candidates() or readAhead() read: the open or the unlock they served ended.
    static void forgetReads();
    // Whether the keychain holds a database key of this vault (wrapped under the loaded data key,
    // or in clear): a database was made for it. Reads only; makes nothing.
    static QCoro::Task<bool> holdsKeyOfThisVault();
    static QCoro::Task<void> opened(QString key);
    static QCoro::Task<void> discard();
    // Wraps the open database's key under the data key just loaded; failures are logged.
    static QCoro::Task<void> rebindOpenKey();
    static bool hasOpenKey();
    static void forgetOpenKey();

private:
    // Throws VaultLockedError when locked, VaultStateError when the written wrap does not read back.
    static QCoro::Task<void> storeWrapped(QString key);
};
