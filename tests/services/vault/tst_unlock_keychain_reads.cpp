#include "core/DebugLog.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/KeychainSecureStore.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/KeyDerivation.h"
#include "services/vault/KeyRewrite.h"
#include "services/vault/VaultKeychain.h"
#include "support/FakeBiometricPrompt.h"
#include "support/InMemoryPreferences.h"
#include "support/TaskRunner.h"

#include <QTest>
#include <QUuid>
#include <functional>
#include <memory>

using TaskRunner::run;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kMisplaced = QStringLiteral("__misplaced");

// The real Secret Service (the test command starts it in a private session), with a hook run
// between the keychain's answer to a read of one entry and its delivery: what another part of
// the program writes while the read is on its way, so that the answer is already out of date.
class HookedKeychain final : public SecureStore {
public:
    HookedKeychain()
        : m_inner(QStringLiteral("com.drennvale.app.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }

    // Runs hook once, at the next read of key.
    void onNextRead(QString key, std::function<QCoro::Task<void>()> hook)
    {
        m_hookKey = std::move(key);
        m_hook = std::move(hook);
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        std::optional<QString> answer = co_await m_inner.read(key);
        if (m_hook && key == m_hookKey) {
            const auto hook = std::exchange(m_hook, nullptr);
            auto written = hook();
            co_await std::move(written);
        }
        co_return answer;
    }
    QCoro::Task<void> write(QString key, QString value) override { return m_inner.write(key, value); }
    QCoro::Task<void> remove(QString key) override { return m_inner.remove(key); }

    std::optional<QString> value(const QString &key) { return run(m_inner.read(key)); }
    void put(const QString &key, const QString &value) { run(m_inner.write(key, value)); }

private:
    KeychainSecureStore m_inner;
    QString m_hookKey;
    std::function<QCoro::Task<void>()> m_hook;
};

} // namespace

// What a password unlock reads before and during its derivation and uses after it, against the
// real Secret Service: the copies of an interrupted replacement, a pending key rewrite, the
// biometric entries with biometric unlock on and off, and the database key entries. Each case
// checks the keychain and the loaded state at the moment the unlock reports success, which is
// when the database starts to open.
class TestUnlockKeychainReads : public QObject {
    Q_OBJECT

    std::unique_ptr<HookedKeychain> keychain;
    std::unique_ptr<InMemoryPreferences> preferences;
    std::unique_ptr<FakeBiometricPrompt> prompt;
    // The data key of the vault set up by init().
    SecureBytes dek;

    QList<QString> misplacedLeft()
    {
        QList<QString> left;
        for (const QString &key : {QStringLiteral("master_salt"), QStringLiteral("wrapped_dek_master"),
                                   QStringLiteral("verification_token")}) {
            if (keychain->value(key + kMisplaced))
                left << key + kMisplaced;
        }
        return left;
    }

private slots:
    void initTestCase() { DebugLog::silence(); }

    void init()
    {
        keychain = std::make_unique<HookedKeychain>();
        preferences = std::make_unique<InMemoryPreferences>();
        prompt = std::make_unique<FakeBiometricPrompt>();
        CryptoService::lock();
        CryptoService::forgetOpenDbKey();
        CryptoService::install(*keychain, *preferences, prompt.get());
        (void)run(CryptoService::setupMasterPassword(kPassword));
        run(CryptoService::completeSetup());
        dek = *CryptoService::loadedKey();
        CryptoService::lock();
    }

    void cleanup()
    {
        CryptoService::lock();
        CryptoService::forgetOpenDbKey();
    }

    // A replacement cut at each of its steps: the password that still verifies opens, and the
    // copies are gone when the unlock returns, also a copy equal to its entry (one candidate).
    void interruptedReplacementIsSettled_data()
    {
        QTest::addColumn<QStringList>("copied"); // entries whose old value is kept as a copy
        QTest::addColumn<bool>("newSalt");       // the new salt is written already
        QTest::newRow("copies written") << QStringList{"master_salt", "wrapped_dek_master"} << false;
        QTest::newRow("new salt written") << QStringList{"master_salt", "wrapped_dek_master"} << true;
        QTest::newRow("only the token's copy, equal to it") << QStringList{"verification_token"} << false;
    }

    void interruptedReplacementIsSettled()
    {
        QFETCH(QStringList, copied);
        QFETCH(bool, newSalt);
        const auto oldSalt = keychain->value(QStringLiteral("master_salt"));
        for (const QString &key : copied)
            keychain->put(key + kMisplaced, *keychain->value(key));
        if (newSalt)
            keychain->put(QStringLiteral("master_salt"),
                          QStringLiteral("600000$") + StrictText::toBase64(SecureRandom::bytes(32).toByteArray()));

        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(CryptoService::loadedKey()->equals(dek));
        QCOMPARE(misplacedLeft(), QList<QString>{});
        QCOMPARE(keychain->value(QStringLiteral("master_salt")), oldSalt);
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
    }

    // The trace of an adoption whose rewrite did not finish: the unlock holds the old key before
    // it reports success, so the database key wrapped under the old key is found by the open
    // that follows at once.
    void pendingRewriteIsHeldBeforeTheUnlockReturns()
    {
        const SecureBytes previous = SecureRandom::bytes(32);
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        run(KeyRewrite::writeTrace(previous, dek));
        CryptoService::lock();
        const QString databaseKey = StrictText::toBase64(SecureRandom::bytes(32).toByteArray());
        keychain->put(QStringLiteral("db_key_wrapped"), CipherText::sealText(databaseKey, previous));

        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        const auto held = CryptoService::previousKey();
        QVERIFY(held);
        QVERIFY(held->equals(previous));
        QCOMPARE(run(CryptoService::dbPasswordCandidates(nullptr)), QStringList{databaseKey});
    }

    // Biometric unlock off: the entries an earlier run left are gone when the unlock returns,
    // also one written while the unlock's reads were on their way. On: the wrap is there and
    // opens with the finger, and no wrapping key is in the keychain.
    void biometricEntriesAtTheUnlock_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("writtenMeanwhile"); // the wrap is written during the derivation
        QTest::newRow("off, entries left") << false << false;
        QTest::newRow("off, wrap written meanwhile") << false << true;
        QTest::newRow("on, nothing left") << true << false;
        QTest::newRow("on, old key left") << true << true;
    }

    void biometricEntriesAtTheUnlock()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, writtenMeanwhile);
        preferences->setBool(QStringLiteral("biometric_enabled"), enabled);
        const QString wrap = QStringLiteral("wrapped_dek_biometric");
        const QString kek = QStringLiteral("biometric_kek");
        if (!writtenMeanwhile && !enabled) {
            keychain->put(wrap, QStringLiteral("left over"));
            keychain->put(wrap + kMisplaced, QStringLiteral("left over"));
        }
        if (writtenMeanwhile) {
            const QString written = enabled ? kek : wrap;
            keychain->onNextRead(written, [written] {
                return VaultKeychain::store().write(written, StrictText::toBase64(QByteArray(32, 'k')));
            });
        }

        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(!keychain->value(kek));
        QVERIFY(!keychain->value(wrap + kMisplaced));
        QCOMPARE(bool(keychain->value(wrap)), enabled);
        if (enabled) {
            CryptoService::lock();
            QVERIFY(run(CryptoService::unlockWithBiometrics()));
            QVERIFY(CryptoService::loadedKey()->equals(dek));
        }
    }

    // The legacy entries go when the unlock returns, also one written while its reads were on
    // their way; a later unlock finds nothing to remove.
    void legacyEntriesAreGone_data()
    {
        QTest::addColumn<bool>("writtenMeanwhile");
        QTest::newRow("left before the unlock") << false;
        QTest::newRow("written during the derivation") << true;
    }

    void legacyEntriesAreGone()
    {
        QFETCH(bool, writtenMeanwhile);
        const QStringList legacy{QStringLiteral("dek_salt"), QStringLiteral("cached_password"),
                                 QStringLiteral("master_hash")};
        if (writtenMeanwhile) {
            keychain->onNextRead(legacy.last(), [key = legacy.last()] {
                return VaultKeychain::store().write(key, QStringLiteral("aGFzaA=="));
            });
        } else {
            for (const QString &key : legacy)
                keychain->put(key, QStringLiteral("left over"));
        }
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        for (const QString &key : legacy)
            QVERIFY2(!keychain->value(key), qPrintable(key));
    }

    // The clear database key of an open made while locked is wrapped at the first open after the
    // unlock, and the clear entries go; a clear key written between the candidates and the end
    // of the open goes too.
    void clearDatabaseKeyIsReplacedByTheWrappedOne_data()
    {
        QTest::addColumn<bool>("clearKeyStored");
        QTest::addColumn<bool>("writtenDuringTheOpen");
        QTest::newRow("clear key stored") << true << false;
        QTest::newRow("clear key written during the open") << false << true;
    }

    void clearDatabaseKeyIsReplacedByTheWrappedOne()
    {
        QFETCH(bool, clearKeyStored);
        QFETCH(bool, writtenDuringTheOpen);
        const QString clear = StrictText::toBase64(SecureRandom::bytes(32).toByteArray());
        if (clearKeyStored) {
            keychain->put(QStringLiteral("db_key"), clear);
            keychain->put(QStringLiteral("db_key") + kMisplaced, clear);
        }
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        const QStringList candidates = run(CryptoService::dbPasswordCandidates(nullptr));
        QCOMPARE(candidates.size(), 1);
        if (clearKeyStored)
            QCOMPARE(candidates.first(), clear);
        if (writtenDuringTheOpen)
            run(VaultKeychain::store().write(QStringLiteral("db_key"), clear));
        run(CryptoService::dbOpened(candidates.first()));
        QVERIFY(!keychain->value(QStringLiteral("db_key")));
        QVERIFY(!keychain->value(QStringLiteral("db_key") + kMisplaced));
        const auto wrapped = keychain->value(QStringLiteral("db_key_wrapped"));
        QVERIFY(wrapped);
        QCOMPARE(CipherText::openText(*wrapped, dek), candidates.first());
    }

    // The salt read at start-up starts the derivation before the unlock's own reads are in; when
    // another program has meanwhile stored a new password's salt and wrap, the keychain's answer
    // decides: the new password opens, the old one no longer does.
    void saltChangedSinceStartUp_data()
    {
        QTest::addColumn<bool>("newPassword");
        QTest::newRow("new password") << true;
        QTest::newRow("old password") << false;
    }

    void saltChangedSinceStartUp()
    {
        QFETCH(bool, newPassword);
        const QString changed = QStringLiteral("changed elsewhere");
        QVERIFY(!run(CryptoService::isFirstLaunch()));
        const KeyDerivation::WrappedKey wrap = run(KeyDerivation::wrapKey(changed, dek));
        keychain->put(QStringLiteral("master_salt"), wrap.salt);
        keychain->put(QStringLiteral("wrapped_dek_master"), wrap.wrapped);

        QCOMPARE(run(CryptoService::unlockWithPassword(newPassword ? changed : kPassword)), newPassword);
        if (newPassword)
            QVERIFY(CryptoService::loadedKey()->equals(dek));
    }

    // The database key entries that the unlock reads for the open serve no later read: not after
    // an unlock that failed, nor after the open that followed a good one. A key another program
    // stores afterwards is the one found.
    void databaseKeyReadsEndWithTheirOpen_data()
    {
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("wrong password") << false;
        QTest::newRow("right password, after the open") << true;
    }

    void databaseKeyReadsEndWithTheirOpen()
    {
        QFETCH(bool, unlocks);
        QCOMPARE(run(CryptoService::unlockWithPassword(unlocks ? kPassword : kPassword + QLatin1Char('!'))), unlocks);
        const QString stored = StrictText::toBase64(SecureRandom::bytes(32).toByteArray());
        if (unlocks) {
            bool isNew = false;
            const QStringList made = run(CryptoService::dbPasswordCandidates(&isNew));
            QVERIFY(isNew);
            run(CryptoService::dbOpened(made.first()));
            keychain->put(QStringLiteral("db_key_wrapped"), CipherText::sealText(stored, dek));
        } else {
            keychain->put(QStringLiteral("db_key"), stored);
        }
        bool isNew = true;
        QCOMPARE(run(CryptoService::dbPasswordCandidates(&isNew)), QStringList{stored});
        QVERIFY(!isNew);
    }

    // What an unlock read is used by nothing after it: an entry that another program writes
    // afterwards is removed when the biometric key is deleted, whether the unlock opened or not.
    void nothingReadOutlivesTheUnlock_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("right password") << kPassword;
        QTest::newRow("wrong password") << kPassword + QLatin1Char('!');
    }

    void nothingReadOutlivesTheUnlock()
    {
        QFETCH(QString, password);
        (void)run(CryptoService::unlockWithPassword(password));
        const QString wrap = QStringLiteral("wrapped_dek_biometric");
        keychain->put(wrap, QStringLiteral("written by another program"));
        keychain->put(wrap + kMisplaced, QStringLiteral("written by another program"));
        run(CryptoService::deleteBiometricKey());
        QVERIFY(!keychain->value(wrap));
        QVERIFY(!keychain->value(wrap + kMisplaced));
    }
};

QTEST_GUILESS_MAIN(TestUnlockKeychainReads)
#include "tst_unlock_keychain_reads.moc"
