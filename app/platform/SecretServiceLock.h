#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

// Asks the Secret Service about the collection that keychain entries are written to (the
// "default" alias). QtKeychain reports an entry of a locked collection as "not found", so an
// absence only counts as one after this says the collection is open.
class SecretServiceLock {
public:
    explicit SecretServiceLock(QDBusConnection bus = QDBusConnection::sessionBus(), int promptTimeoutMs = 120000);

    // True when the collection exists and is locked. A service that cannot be asked counts as
    // locked: nothing it holds can be told absent.
    QCoro::Task<bool> isLocked();
    // Asks the service to unlock the collection, showing its password prompt when it has one;
    // true when the collection is open afterwards.
    QCoro::Task<bool> unlock();

private:
    QCoro::Task<QString> defaultCollection();

    QDBusConnection m_bus;
    int m_promptTimeoutMs;
    QString m_collection; // the alias's collection once known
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
