#pragma once

#include "services/vault/KeyDerivation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

class RecoveryMetadataCache;
class SecureStore;

// The installed keychain as the key hierarchy uses it: every write or removal clears the
// recovery metadata read from it (kept otherwise from the first export of an unlock to the next
// lock), and its writes of key pairs run in two phases: the current values are kept under
// their "__misplaced" names until every new value is written, and the reads give old and new
// values as candidates, so an interruption at any write leaves a combination that verifies.
class VaultKeychain {
public:
    struct Entry {
        QString key;
        QString value;
    };

    static void install(SecureStore &store);
    // Throws VaultStateError until a store is installed.
    static SecureStore &store();
    static RecoveryMetadataCache &recoveryMetadata();
    static void forgetRecoveryMetadata();

    // The value of key, then its misplaced copy when that differs: the values to try.
    static QCoro::Task<QStringList> candidates(QString key);
    // The candidates of every key, in the order of keys; all their reads are in flight together,
    // and a failing read raises what reading them one after another would have raised first.
    static QCoro::Task<QList<QStringList>> candidateLists(QStringList keys);
    // Makes value (the candidate that verified) the entry's value when a misplaced copy exists,
    // and drops the copy.
    static QCoro::Task<void> settle(QString key, QString value);
    // Writes the entries in two phases.
    static QCoro::Task<void> replaceEntries(QList<Entry> entries);
    // Puts a fresh wrap (the master password's or the recovery key's) in place of the one under
    // saltKey and wrappedKey, keeping the old pair beside it until both new values are written.
    static QCoro::Task<void> replaceWrap(QString saltKey, QString wrappedKey, KeyDerivation::WrappedKey fresh);
};
