#include "core/DebugLog.h"
#include "core/crypto/StrictText.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "support/FakeBiometricPrompt.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QTest>

using TaskRunner::run;

namespace {
const QString kPassword = QStringLiteral("correct horse battery");
}

// Every road into the vault with a keychain that answers from the event loop, as the Secret
// Service does: each await really suspends, so a coroutine frame that the compiler ends too
// early is resumed after it is gone. A keychain that answers at once hides that.
class TestKeyHierarchyRoads : public QObject {
    Q_OBJECT

    // A vault set up over a keychain that answers later, then locked; its recovery key.
    static QString setUpLockedVault(InMemorySecureStore &store, InMemoryPreferences &preferences)
    {
        store.setAnswerLater(true);
        CryptoService::install(store, preferences);
        CryptoService::lock();
        const QString recoveryKey = run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        CryptoService::lock();
        return recoveryKey;
    }

    // The biometric entries and the legacy scheme's traces, which an unlock without biometric
    // unlock removes, left in the keychain; their keys.
    static QStringList leaveRemovableEntries(InMemorySecureStore &store)
    {
        const QStringList keys{QStringLiteral("wrapped_dek_biometric"), QStringLiteral("biometric_kek"),
                               QStringLiteral("dek_salt"), QStringLiteral("master_hash"),
                               QStringLiteral("cached_password")};
        for (const QString &key : keys)
            store.entries().insert(key, QStringLiteral("left over"));
        return keys;
    }

private slots:
    void initTestCase() { DebugLog::silence(); }

    void roadsThroughASuspendingKeychain_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right password") << "password" << true;
        QTest::newRow("wrong password") << "wrong password" << false;
        QTest::newRow("recovery key") << "recovery" << true;
        QTest::newRow("fingerprint") << "biometric" << true;
    }

    void roadsThroughASuspendingKeychain()
    {
        QFETCH(QString, road);
        QFETCH(bool, opens);
        InMemorySecureStore store;
        store.setAnswerLater(true);
        InMemoryPreferences preferences;
        preferences.setBool(QStringLiteral("biometric_enabled"), road == QLatin1String("biometric"));
        FakeBiometricPrompt prompt;
        CryptoService::install(store, preferences, &prompt);
        CryptoService::lock();

        QVERIFY(run(CryptoService::isFirstLaunch()));
        const QString recoveryKey = run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        QVERIFY(CryptoService::isUnlocked());
        QVERIFY(!run(CryptoService::isFirstLaunch()));
        CryptoService::lock();

        bool opened = false;
        if (road == QLatin1String("password"))
            opened = run(CryptoService::unlockWithPassword(kPassword));
        else if (road == QLatin1String("wrong password"))
            opened = run(CryptoService::unlockWithPassword(kPassword + QLatin1Char('!')));
        else if (road == QLatin1String("recovery"))
            opened = run(CryptoService::resetMasterPasswordWithRecoveryKey(recoveryKey, kPassword));
        else
            opened = run(CryptoService::unlockWithBiometrics());
        QCOMPARE(opened, opens);
        QCOMPARE(CryptoService::isUnlocked(), opens);

        // The work that follows an unlock: the database key and a second lock and unlock.
        if (opens) {
            const QStringList candidates = run(CryptoService::dbPasswordCandidates(nullptr));
            QCOMPARE(candidates.size(), 1);
            run(CryptoService::dbOpened(candidates.first()));
            CryptoService::lock();
            QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
            QCOMPARE(run(CryptoService::dbPasswordCandidates(nullptr)), candidates);
        }
        CryptoService::lock();
        CryptoService::forgetOpenDbKey();
    }

    // Whoever can read the keychain (any program of the user) must not be able to open the
    // fingerprint wrap: no entry is its key.
    void fingerprintKeyStaysOutOfTheKeychain()
    {
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        preferences.setBool(QStringLiteral("biometric_enabled"), true);
        FakeBiometricPrompt prompt;
        CryptoService::install(store, preferences, &prompt);
        CryptoService::lock();
        // A wrapping key that an earlier version stored.
        store.entries().insert(QStringLiteral("biometric_kek"), StrictText::toBase64(QByteArray(32, 'k')));
        (void)run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        QVERIFY(CryptoService::biometricKeyHeld());

        const QString wrap = store.entries().value(QStringLiteral("wrapped_dek_biometric"));
        QVERIFY(!wrap.isEmpty());
        QVERIFY(!store.entries().contains(QStringLiteral("biometric_kek")));
        for (auto it = store.entries().cbegin(); it != store.entries().cend(); ++it) {
            const auto bytes = StrictText::fromBase64(it.value());
            if (!bytes || bytes->size() != 32)
                continue;
            QVERIFY_THROWS_EXCEPTION(std::exception, CipherText::openBytes(wrap, SecureBytes(*bytes)));
        }
        // This run still opens with the finger.
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithBiometrics()));
        CryptoService::lock();
    }

    // A run that has not held the wrapping key (a new start) finds only a wrap at rest: no
    // prompt, no unlock, until a password unlock makes a new key.
    void aWrapAtRestNeedsThisRunsKey()
    {
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        preferences.setBool(QStringLiteral("biometric_enabled"), true);
        FakeBiometricPrompt prompt;
        CryptoService::install(store, preferences, &prompt);
        CryptoService::lock();
        (void)run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        const QString wrap = store.entries().value(QStringLiteral("wrapped_dek_biometric"));
        run(CryptoService::deleteBiometricKey()); // the key of that run is gone
        store.entries().insert(QStringLiteral("wrapped_dek_biometric"), wrap);
        CryptoService::lock();
        QVERIFY(!CryptoService::biometricKeyHeld());
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        QCOMPARE(prompt.prompts, 0);
        QVERIFY(!CryptoService::isUnlocked());

        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(CryptoService::biometricKeyHeld());
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithBiometrics()));
        CryptoService::lock();
    }

    // A fingerprint check still waiting when the vault is opened with the password and locked
    // again must not open it when its answer finally comes.
    void aLateFingerprintAnswerOpensNothing_data()
    {
        QTest::addColumn<bool>("promptHonoursCancel");
        QTest::newRow("prompt stops on cancel") << true;
        QTest::newRow("prompt answers anyway") << false;
    }

    void aLateFingerprintAnswerOpensNothing()
    {
        QFETCH(bool, promptHonoursCancel);
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        preferences.setBool(QStringLiteral("biometric_enabled"), true);
        FakeBiometricPrompt prompt;
        CryptoService::install(store, preferences, &prompt);
        CryptoService::lock();
        (void)run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        CryptoService::lock();

        prompt.held = true;
        prompt.ignoresCancel = !promptHonoursCancel;
        auto fingerprint = CryptoService::unlockWithBiometrics();
        QTRY_COMPARE(prompt.prompts, 1);
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        CryptoService::lock();
        prompt.release(); // the finger, late
        QVERIFY(!run(std::move(fingerprint)));
        QVERIFY(!CryptoService::isUnlocked());
        QVERIFY(prompt.cancels >= 1);
    }

    // The reads that the derivation waits for (each entry and its "__misplaced" copy) are asked
    // for together, not one round trip after another.
    void keyEntriesAreReadTogether_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("password unlock") << "unlock";
        QTest::newRow("password check") << "verify";
        QTest::newRow("recovery key") << "recovery";
    }

    void keyEntriesAreReadTogether()
    {
        QFETCH(QString, road);
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        const QString recoveryKey = setUpLockedVault(store, preferences);

        store.resetPeakReadsInFlight();
        bool opened = false;
        if (road == QLatin1String("unlock"))
            opened = run(CryptoService::unlockWithPassword(kPassword));
        else if (road == QLatin1String("verify"))
            opened = run(CryptoService::verifyMasterPassword(kPassword));
        else
            opened = run(CryptoService::resetMasterPasswordWithRecoveryKey(recoveryKey, kPassword));
        QVERIFY(opened);
        QCOMPARE(store.peakReadsInFlight(), 6);
        QCOMPARE(store.readsInFlight(), 0);
        CryptoService::lock();
    }

    // After the key is loaded, an unlock without biometric unlock removes the biometric entries
    // and the traces of the legacy scheme: each group's removals are asked for at once, as
    // every unlock makes them, and all of them are gone when the unlock returns.
    void unlockRemovesTogether()
    {
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        (void)setUpLockedVault(store, preferences);
        const QStringList leftOver = leaveRemovableEntries(store);

        store.resetPeakRemovalsInFlight();
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QCOMPARE(store.peakRemovalsInFlight(), 3);
        QCOMPARE(store.removalsInFlight(), 0);
        for (const QString &key : leftOver)
            QVERIFY2(!store.entries().contains(key), qPrintable(key));
        CryptoService::lock();
    }

    // A removal that fails among them still leaves the vault open, and the other removals of
    // its group done.
    void aFailingRemovalKeepsTheUnlock_data()
    {
        QTest::addColumn<int>("failing"); // which removal of the unlock fails (1 = the first)
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("biometric wrap") << 1 << QStringList{QStringLiteral("biometric_kek")};
        QTest::newRow("legacy salt") << 4
                                     << QStringList{QStringLiteral("master_hash"), QStringLiteral("cached_password")};
    }

    void aFailingRemovalKeepsTheUnlock()
    {
        QFETCH(int, failing);
        QFETCH(QStringList, gone);
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        (void)setUpLockedVault(store, preferences);
        (void)leaveRemovableEntries(store);

        store.failNthRemove(failing);
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(CryptoService::isUnlocked());
        QCOMPARE(store.removalsInFlight(), 0);
        for (const QString &key : gone)
            QVERIFY2(!store.entries().contains(key), qPrintable(key));
        CryptoService::lock();
    }

    // A read of those that fails fails the unlock as it did when they ran one after another:
    // the keychain's error reaches the caller, nothing is written or loaded, and no read of the
    // unlock is still running when the error arrives.
    void aFailingKeyEntryReadFailsTheUnlock_data()
    {
        QTest::addColumn<QStringList>("failing");
        const QStringList keys{QStringLiteral("master_salt"), QStringLiteral("wrapped_dek_master"),
                               QStringLiteral("verification_token")};
        for (const QString &key : keys) {
            QTest::newRow(qPrintable(key)) << QStringList{key};
            QTest::newRow(qPrintable(key + QStringLiteral("__misplaced")))
                << QStringList{key + QStringLiteral("__misplaced")};
        }
        QTest::newRow("first and last") << QStringList{keys.first(), keys.last() + QStringLiteral("__misplaced")};
    }

    void aFailingKeyEntryReadFailsTheUnlock()
    {
        QFETCH(QStringList, failing);
        InMemorySecureStore store;
        InMemoryPreferences preferences;
        (void)setUpLockedVault(store, preferences);
        const auto before = store.entries();
        const int writes = store.writeCount();

        store.setFailingReads(failing);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(CryptoService::unlockWithPassword(kPassword)));
        QCOMPARE(store.readsInFlight(), 0);
        QVERIFY(!CryptoService::isUnlocked());
        QCOMPARE(store.writeCount(), writes);
        QCOMPARE(store.entries(), before);

        store.setFailingReads({});
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        CryptoService::lock();
    }
};

QTEST_GUILESS_MAIN(TestKeyHierarchyRoads)
#include "tst_key_hierarchy_roads.moc"
