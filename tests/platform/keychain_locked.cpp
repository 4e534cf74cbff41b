#include "core/DebugLog.h"
#include "platform/KeychainSecureStore.h"
#include "platform/SecretServiceReader.h"
#include "services/vault/CryptoService.h"
#include "support/InMemoryPreferences.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>

using TaskRunner::run;

namespace {

// Counts the prompts of the Secret Service that ended, whoever asked for them.
class PromptsEnded : public QObject {
    Q_OBJECT

public:
    int count = 0;

public slots:
    void onCompleted(bool, const QDBusVariant &) { ++count; }
};

} // namespace

// A locked login collection against the real gnome-keyring of a session of this test's own
// (tests/support/private-keyring). Its unlock prompt cannot be answered here, so the collection
// stays locked once locked: the steps run in order, open ones first.
class TestKeychainLocked : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void lockedIsNeverAbsent();

private:
    static void lockDefaultCollection();
};

void TestKeychainLocked::lockDefaultCollection()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage alias = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = bus.call(alias);
    QVERIFY2(collection.isValid(), qPrintable(collection.error().message()));
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    const QDBusMessage locked = bus.call(lock);
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
}

void TestKeychainLocked::lockedIsNeverAbsent()
{
    // The unlock prompt has no display here and ends at once; the limit only bounds a hang.
    KeychainSecureStore store(QString::fromLatin1(KeychainSecureStore::kServiceName),
                              SecretServiceLock(QDBusConnection::sessionBus(), 3000));
    InMemoryPreferences preferences;
    CryptoService::install(store, preferences, nullptr);

    // Open: absent is absent, and a vault is set up.
    QCOMPARE(run(store.read(QStringLiteral("never_written"))), std::nullopt);
    QVERIFY(run(CryptoService::isFirstLaunch()));
    (void)run(CryptoService::setupMasterPassword(QStringLiteral("correct horse battery")));
    run(CryptoService::completeSetup());
    CryptoService::lock();
    QVERIFY(!run(CryptoService::isFirstLaunch()));

    // Checks that start together share one answer; a check after that answer asks again.
    SecretServiceLock lock(QDBusConnection::sessionBus());
    auto first = lock.isLockedJoining();
    auto second = lock.isLockedJoining();
    auto third = lock.isLockedJoining();
    QVERIFY(!run(std::move(first)));
    QVERIFY(!run(std::move(second)));
    QVERIFY(!run(std::move(third)));

    lockDefaultCollection();
    QVERIFY(run(SecretServiceLock(QDBusConnection::sessionBus()).isLocked()));

    // Unlocks asked together share one prompt: the service queues every prompt, and the
    // ones behind a cancelled prompt would never be shown. A later unlock asks again.
    PromptsEnded ended;
    QVERIFY(QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.secrets"), QString(), QStringLiteral("org.freedesktop.Secret.Prompt"),
        QStringLiteral("Completed"), &ended, SLOT(onCompleted(bool, QDBusVariant))));
    SecretServiceLock unlocking(QDBusConnection::sessionBus(), 3000);
    auto firstUnlock = unlocking.unlock();
    auto secondUnlock = unlocking.unlock();
    auto thirdUnlock = unlocking.unlock();
    QVERIFY(!run(std::move(firstUnlock)));
    QVERIFY(!run(std::move(secondUnlock)));
    QVERIFY(!run(std::move(thirdUnlock)));
    QTest::qWait(300);
    QCOMPARE(ended.count, 1);
    QVERIFY(!run(unlocking.unlock()));
    QTRY_COMPARE(ended.count, 2);
    QVERIFY(run(lock.isLockedJoining()));
    // The direct road leaves an entry of the locked collection to QtKeychain's, and never
    // calls it absent.
    SecretServiceReader reader;
    QCOMPARE(
        run(reader.read(QString::fromLatin1(KeychainSecureStore::kServiceName), QStringLiteral("wrapped_dek_master")))
            .kind,
        SecretServiceReader::Answer::Kind::unknown);

    // Locked: neither a present nor a missing entry reads as absent, and nothing is removed.
    QVERIFY_THROWS_EXCEPTION(SecureStoreLockedError, run(store.read(QStringLiteral("wrapped_dek_master"))));
    QVERIFY_THROWS_EXCEPTION(SecureStoreLockedError, run(store.read(QStringLiteral("never_written"))));
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(store.remove(QStringLiteral("wrapped_dek_master"))));
    // The first check fails instead of offering a new set-up over the vault.
    QVERIFY_THROWS_EXCEPTION(SecureStoreLockedError, run(CryptoService::isFirstLaunch()));
    // An unlock with the right password fails with the error; no key is made or loaded. Its
    // reads, asked for together, share one prompt.
    const int promptsBefore = ended.count;
    QVERIFY_THROWS_EXCEPTION(SecureStoreLockedError,
                             run(CryptoService::unlockWithPassword(QStringLiteral("correct horse battery"))));
    QVERIFY(!CryptoService::isUnlocked());
    QTest::qWait(300);
    QCOMPARE(ended.count, promptsBefore + 1);
    QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(CryptoService::dbPasswordCandidates(nullptr)));
}

QTEST_GUILESS_MAIN(TestKeychainLocked)
#include "keychain_locked.moc"
