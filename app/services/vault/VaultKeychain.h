#pragma once

#include "services/vault/KeyDerivation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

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

    // The entry's value: the kept answer of an earlier read when there is one (see
    // KeptKeychainReads), else a read of the keychain.
    static QCoro::Task<std::optional<QString>> read(QString key);
    // Reads the entry from the keychain (unless its answer is kept already) and keeps the answer
    // for read() until the caller forgets it.
    static QCoro::Task<std::optional<QString>> readAndKeep(QString key);
    // Reads the entries together and keeps their answers for read(), so that reads which wait
    // for nothing are made while something else runs; a failing read is not kept and raises
    // nothing here. The kept answers stay until the entry changes or they are forgotten; the
    // caller forgets them once its own work is done (another program may change an entry too).
    static QCoro::Task<void> readAhead(QStringList keys);
    // Whether a kept answer says that the entry does not exist.
    static bool knownAbsent(const QString &key);
    static void forgetKeptReads(const QStringList &keys);
    // At every lock and install: nothing read during one access is used in another.
    static void forgetAllKeptReads();

    // The value last read of an entry, for work that may start before the keychain answers and
    // that its answer then confirms or discards: never a substitute for a read. Dropped at the
    // entry's next write or removal through this keychain; empty when none is known.
    static QString hint(const QString &key);
    static void rememberHint(const QString &key, const QString &value);

    // The value of key, then its misplaced copy when that differs: the values to try. With keep
    // both reads go to the keychain and their answers are kept (so that settle() needs no read
    // of its own) until the caller forgets them.
    static QCoro::Task<QStringList> candidates(QString key, bool keep = false);
    // The candidates of every key, in the order of keys; all their reads are in flight together,
    // and a failing read raises what reading them one after another would have raised first.
    static QCoro::Task<QList<QStringList>> candidateLists(QStringList keys, bool keep = false);
    // Makes value (the candidate that verified) the entry's value when a misplaced copy exists,
    // and drops the copy.
    static QCoro::Task<void> settle(QString key, QString value);
    // Settles every entry, all at once: each keeps a verifying value under its own name or its
    // copy's at every step, whatever the order the keychain answers in.
    static QCoro::Task<void> settleAll(QList<Entry> entries);
    // Removes the entries together unless kept answers say that none of them exists.
    static QCoro::Task<void> removeUnlessAbsent(QStringList keys);
    // Writes the entries in two phases.
    static QCoro::Task<void> replaceEntries(QList<Entry> entries);
    // Puts a fresh wrap (the master password's or the recovery key's) in place of the one under
    // saltKey and wrappedKey, keeping the old pair beside it until both new values are written.
    static QCoro::Task<void> replaceWrap(QString saltKey, QString wrappedKey, KeyDerivation::WrappedKey fresh);
};
