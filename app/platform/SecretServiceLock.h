#pragma once

#include "core/async/SharedTask.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <memory>

// Asks the Secret Service about the collection that keychain entries are written to (the
// "default" alias). QtKeychain reports an entry of a locked collection as "not found", so an
// absence only counts as one after this says the collection is open.
class SecretServiceLock {
public:
    explicit SecretServiceLock(QDBusConnection bus = QDBusConnection::sessionBus(), int promptTimeoutMs = 120000);

    // True when the collection exists and is locked. A service that cannot be asked counts as
    // locked: nothing it holds can be told absent.
    QCoro::Task<bool> isLocked();
    // The same answer, shared with the check already on its way when there is one: several
    // reads that start together ask the service once. Only for a question that may be asked
    // a moment early; one about a result already received needs isLocked().
    QCoro::Task<bool> isLockedJoining();
    // Asks the service to unlock the collection, showing its password prompt when it has one;
    // true when the collection is open afterwards. Callers that ask while a prompt is open wait
    // for that one: the service queues every prompt it is asked for, and one the user never
    // sees (behind a cancelled one) would hold up every later unlock. A prompt still open when
    // the time limit ends is dismissed, so the next unlock asks afresh.
    QCoro::Task<bool> unlock();

private:
    QCoro::Task<QString> defaultCollection();
    // One unlock with its prompt; true when the collection is open afterwards. Never throws.
    QCoro::Task<bool> unlockOnce();
    QCoro::Task<bool> promptUnlock();

    QDBusConnection m_bus;
    int m_promptTimeoutMs;
    QString m_collection;             // the alias's collection once known
    SharedTask<bool> m_pending;       // the check isLockedJoining() callers wait for
    SharedTask<bool> m_pendingUnlock; // the unlock that unlock() callers wait for
};

// Collects the Completed signal of one Secret Service prompt.
class SecretServicePromptListener : public QObject {
    Q_OBJECT

public:
    bool completed = false;

public slots:
    void onCompleted(bool dismissed, const QDBusVariant &result);

signals:
    void finished();
};
