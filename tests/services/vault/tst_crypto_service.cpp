/*
 * Qt tests for CryptoService and the helpers it builds on: cipher text sealing, salt decoding,
 * recovery key text, verification tokens and the unlock, setup, restore and replacement paths.
 * CryptoService is used through static calls, and init() locks it and installs fresh in-memory
 * keychain, preferences and biometric prompt fakes before each test. Tests that need a backup
 * vault install a second store, set a vault up in it, snapshot its entries and then reinstall
 * their own store. The store fake counts reads and writes and can fail the nth write or removal.
 * Tests use that to cut key replacements at each step and check that the vault still unlocks with
 * the old secret or the new one.
 */
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/KeyDerivation.h"
#include "services/vault/RecoveryWrap.h"
#include "services/vault/SaltFormatError.h"
#include "services/vault/VaultLockedError.h"
#include "services/vault/VerificationToken.h"
#include "support/FakeBiometricPrompt.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"

#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

using TaskRunner::run;

namespace {

// Master password used by setUpVault() when no other password is given.
const QString kPassword = QStringLiteral("correct horse battery");

// Collects the keychain entries whose key ends in "__misplaced". These hold the previous salt and
// wrap while a replacement is in progress, and tests expect none to be left once an operation has
// finished or been settled.
QStringList misplacedKeys(InMemorySecureStore &store)
{
    QStringList keys;
    for (auto it = store.entries().cbegin(); it != store.entries().cend(); ++it) {
        if (it.key().endsWith(QStringLiteral("__misplaced")))
            keys << it.key();
    }
    return keys;
}

// A wrap made the way an earlier version did: a salt text at a chosen count.
QString wrapAt(const QString &saltText, int iterations, const QString &secret, const SecureBytes &dek)
{
    // The assert makes the caller's count agree with what decodeSalt reads from the text; a plain
    // base64 salt, for example, reads as 200000. The key-encryption key is then derived with
    // PBKDF2-SHA256 at that count, and the data key's bytes are sealed under it.
    const auto decoded = KeyDerivation::decodeSalt(saltText);
    Q_ASSERT(decoded.iterations == iterations);
    const SecureBytes kek = Digest::pbkdf2Sha256(secret.toUtf8(), decoded.salt, iterations);
    return CipherText::sealBytes(dek.toByteArray(), kek);
}

// A backup's keys adopted as a restore adopts them: unwrapped and proven with its master
// password, or with its recovery key, then adopted.
bool adoptWithMasterPassword(const QString &masterSalt, const QString &password, const QString &recoverySalt,
                             const QString &verificationToken, const QString &wrappedMaster,
                             const QString &wrappedRecovery)
{
    // The unwrap yields an empty result for a wrong password. Because && short-circuits, the
    // adoption then never runs, and the unwrapped key is moved into the adoption only when it
    // exists.
    auto dek = run(CryptoService::unwrapExternalMasterDek(masterSalt, password, verificationToken, wrappedMaster));
    return dek && run(CryptoService::adoptExternalMasterDek(std::move(*dek), masterSalt, password, recoverySalt,
                                                            verificationToken, wrappedMaster, wrappedRecovery));
}

// Same two steps through the recovery key: the unwrap must produce a key before
// adoptExternalRecoveryDek is called with it and the new password.
bool adoptWithRecoveryKey(const QString &newPassword, const QString &recoveryKey, const QString &recoverySalt,
                          const QString &verificationToken, const QString &wrappedRecovery)
{
    auto found =
        run(CryptoService::unwrapExternalRecoveryKey(recoveryKey, recoverySalt, verificationToken, wrappedRecovery));
    return found && run(CryptoService::adoptExternalRecoveryDek(std::move(*found), newPassword));
}

} // namespace

class TestCryptoService : public QObject {
    Q_OBJECT

private:
    // The three fakes are installed into the service by reference in init(), so they are held here
    // for the whole test. Each init() replaces all three.
    std::unique_ptr<InMemorySecureStore> store;
    std::unique_ptr<InMemoryPreferences> preferences;
    std::unique_ptr<FakeBiometricPrompt> prompt;

    // Creates and confirms a vault, leaving it unlocked, and returns the recovery key text that
    // setupMasterPassword produced.
    QString setUpVault(const QString &password = kPassword)
    {
        const QString recovery = run(CryptoService::setupMasterPassword(password));
        run(CryptoService::completeSetup());
        return recovery;
    }
    // Dereferences the service's loaded key, so it may only be called while the vault is unlocked.
    // Once locked, loadedKey() is empty.
    SecureBytes loadedKey() { return *CryptoService::loadedKey(); }

private slots:
    void initTestCase() { DebugLog::silence(); }

    // One opener for many texts, as a listing's reader uses it: each reads as openBytes reads it,
    // whatever came before (a longer text, a damaged one), and a key a lock zeroed is refused.
    void batchOpenerReadsEachTextAsOpenBytesDoes()
    {
        // A random 32-byte key. The sizes run from 10 to 3000 and then down to 5 and 0, so a
        // shorter or empty text always follows a longer one through the same opener.
        SecureBytes key(SecureRandom::bytes(32));
        CipherText::BatchOpener opener(key);
        for (const int size : {10, 3000, 5, 0, 40}) {
            QByteArray plain(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i)
                plain[i] = char(SecureRandom::uniform(256));
            const QByteArray text = CipherText::sealBytes(plain, key).toLatin1();
            QCOMPARE(opener.open(text).toByteArray(), CipherText::openBytes(text, key).toByteArray());
            QCOMPARE(opener.open(text).toByteArray(), plain);
            QByteArray damaged = text;
            // Changes one base64 character at index 4 to another valid one, so the text still
            // decodes but must fail authentication.
            damaged[4] = damaged[4] == 'A' ? 'B' : 'A';
            QVERIFY_THROWS_EXCEPTION(CryptoError, opener.open(damaged));
            // Dropping the last character breaks the base64 length. The next line replaces the
            // last four characters with ones outside the base64 alphabet.
            QVERIFY_THROWS_EXCEPTION(CryptoError, opener.open(text.left(text.size() - 1)));
            QVERIFY_THROWS_EXCEPTION(CryptoError, opener.open(text.left(text.size() - 4) + "!!!="));
        }
        const QByteArray text = CipherText::sealBytes(QByteArrayLiteral("x"), key).toLatin1();
        // Zeroes the key bytes in place, as a lock does. The opener built earlier must notice this
        // at its next open, and a new opener built from the zeroed key is refused as well.
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, opener.open(text));
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, CipherText::BatchOpener{key});
    }

    void init()
    {
        // The service's state is static and outlives each test, so it is locked before its fakes
        // are replaced.
        CryptoService::lock();
        store = std::make_unique<InMemorySecureStore>();
        preferences = std::make_unique<InMemoryPreferences>();
        prompt = std::make_unique<FakeBiometricPrompt>();
        CryptoService::install(*store, *preferences, prompt.get());
    }

    void cipherTextForm()
    {
        // While locked, encrypt and decrypt refuse even an empty string. openText with an explicit
        // key, by contrast, returns empty for empty input.
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, run(CryptoService::encrypt(QString())));
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, run(CryptoService::decrypt(QString())));
        const SecureBytes key = SecureRandom::bytes(32);
        QCOMPARE(CipherText::openText(QString(), key), QString());

        setUpVault();
        const QString text = QStringLiteral("Grüße, مرحبا, 你好");
        const QString first = run(CryptoService::encrypt(text));
        const QString second = run(CryptoService::encrypt(text));
        // Sealing the same text twice gives two different texts, and both decrypt to the original.
        QVERIFY(first != second);
        QCOMPARE(run(CryptoService::decrypt(first)), text);
        QCOMPARE(run(CryptoService::decrypt(second)), text);
        // Empty text maps to empty text in both directions, with no cipher text produced.
        QCOMPARE(run(CryptoService::encrypt(QString())), QString());
        QCOMPARE(run(CryptoService::decrypt(QString())), QString());
        QCOMPARE(CipherText::openText(first, loadedKey()), text);

        // 28 decoded bytes are an empty plaintext; 27 are too short.
        const QString empty = StrictText::toBase64(Aes256Gcm::seal(loadedKey(), QByteArray()));
        QCOMPARE(run(CryptoService::decrypt(empty)), QString());
        // Decodes the valid empty-plaintext text, keeps its first 27 bytes and re-encodes them,
        // giving well-formed base64 that is one byte too short.
        const QString shortText = StrictText::toBase64(QByteArray::fromBase64(empty.toLatin1()).left(27));
        LogRecorder log;
        QVERIFY_THROWS_EXCEPTION(CryptoError, run(CryptoService::decrypt(shortText)));
        // The service's decrypt logs the failure under this prefix before rethrowing.
        QVERIFY(log.contains(QStringLiteral("CryptoService: Decryption error: ")));
        QVERIFY_THROWS_EXCEPTION(CryptoError, run(CryptoService::decrypt(QStringLiteral("not base64!"))));
        // A wrong key is an error too, and not logged by the explicit-key form.
        log.clear();
        QVERIFY_THROWS_EXCEPTION(CryptoError, CipherText::openText(first, key));
        QVERIFY(log.lines().isEmpty());
        // Malformed UTF-8 inside a valid cipher text.
        const QString badUtf8 = CipherText::sealBytes(QByteArray("\xff\xfe", 2), loadedKey());
        QVERIFY_THROWS_EXCEPTION(CryptoError, run(CryptoService::decrypt(badUtf8)));

        // The sizes follow from the formats. The wrap is 80 base64 characters, that is 60 bytes:
        // the 32-byte key plus the 28 bytes of overhead seen above. The salt is "600000$" (7
        // characters) plus the 44-character base64 form of a 32-byte salt, 51 in all.
        const auto wrapped = run(KeyDerivation::wrapKey(kPassword, key));
        QCOMPARE(wrapped.wrapped.size(), 80);
        QCOMPARE(wrapped.salt.size(), 51);
        QVERIFY(wrapped.salt.startsWith(QStringLiteral("600000$")));
        QCOMPARE(VerificationToken::make(key).size(), 76);
    }

    // The accepted counts run from 100000 to 10000000 inclusive. Counts outside that range raise
    // SaltFormatError with the message given, while a prefix that is not a positive number is a
    // CryptoError, which the marker "base64" stands for in the error column.
    void saltDecoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QString>("error");
        const QString salt = StrictText::toBase64(QByteArray(32, 'x'));
        QTest::newRow("written") << QStringLiteral("600000$") + salt << 600000 << QString();
        QTest::newRow("lowest") << QStringLiteral("100000$") + salt << 100000 << QString();
        QTest::newRow("highest") << QStringLiteral("10000000$") + salt << 10000000 << QString();
        QTest::newRow("too low") << QStringLiteral("99999$") + salt << 0
                                 << QStringLiteral("Unsupported PBKDF2 iteration count: 99999");
        QTest::newRow("too high") << QStringLiteral("10000001$") + salt << 0
                                  << QStringLiteral("Unsupported PBKDF2 iteration count: 10000001");
        // A salt with no '$' prefix is read as plain base64 at 200000 iterations.
        QTest::newRow("legacy plain base64") << salt << 200000 << QString();
        QTest::newRow("zero prefix") << QStringLiteral("0$") + salt << 0 << QStringLiteral("base64");
        QTest::newRow("word prefix") << QStringLiteral("abc$") + salt << 0 << QStringLiteral("base64");
        QTest::newRow("dollar first") << QStringLiteral("$") + salt << 0 << QStringLiteral("base64");
    }

    void saltDecoding()
    {
        QFETCH(QString, text);
        QFETCH(int, iterations);
        QFETCH(QString, error);
        if (error.isEmpty()) {
            const auto decoded = KeyDerivation::decodeSalt(text);
            QCOMPARE(decoded.iterations, iterations);
            QCOMPARE(decoded.salt, QByteArray(32, 'x'));
            // Any count below 600000 is legacy: 100000 and the plain 200000 form are legacy, while
            // 600000 and 10000000 are not.
            QCOMPARE(KeyDerivation::isLegacySalt(text), iterations < 600000);
        } else if (error == QStringLiteral("base64")) {
            QVERIFY_THROWS_EXCEPTION(CryptoError, KeyDerivation::decodeSalt(text));
        } else {
            // try/catch is used here so the exception's message can be compared, which
            // QVERIFY_THROWS_EXCEPTION cannot do.
            try {
                KeyDerivation::decodeSalt(text);
                QFAIL("no error");
            } catch (const SaltFormatError &e) {
                QCOMPARE(QString::fromUtf8(e.what()), error);
            }
        }
    }

    void recoveryKeyText()
    {
        const QRegularExpression form(QStringLiteral("^[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$"));
        // 200 generated keys must all match four dash-separated groups of four upper-case letters
        // or digits.
        for (int i = 0; i < 200; ++i)
            QVERIFY(form.match(RecoveryWrap::makeKeyText()).hasMatch());
        // The variants of a typed key are the trimmed text as typed, the upper-case text without
        // spaces or dashes, and that text regrouped into four dashed groups of four.
        QCOMPARE(RecoveryWrap::keyVariants(QStringLiteral("  abcd efgh-ijkl mnop ")),
                 (QStringList{QStringLiteral("abcd efgh-ijkl mnop"), QStringLiteral("ABCDEFGHIJKLMNOP"),
                              QStringLiteral("ABCD-EFGH-IJKL-MNOP")}));
        // "ab-c" yields two variants rather than three.
        QCOMPARE(RecoveryWrap::keyVariants(QStringLiteral("ab-c")).size(), 2);
    }

    void setUpAndFirstLaunch()
    {
        QVERIFY(run(CryptoService::isFirstLaunch()));
        // Stale entries present before setup must be removed by setupMasterPassword itself.
        store->entries().insert(QStringLiteral("master_hash"), QStringLiteral("old"));
        store->entries().insert(QStringLiteral("cached_password"), QStringLiteral("old"));
        const QString recovery = run(CryptoService::setupMasterPassword(kPassword));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z0-9]{4}(-[A-Z0-9]{4}){3}$")).match(recovery).hasMatch());
        QVERIFY(CryptoService::isUnlocked());
        QVERIFY(!store->entries().contains(QStringLiteral("master_hash")));
        QVERIFY(!store->entries().contains(QStringLiteral("cached_password")));
        // Not confirmed yet: a restart would set up again.
        QVERIFY(run(CryptoService::isFirstLaunch()));
        run(CryptoService::completeSetup());
        QVERIFY(!run(CryptoService::isFirstLaunch()));
        // completeSetup records the confirmation as the string "true" under "setup_complete".
        QCOMPARE(store->entries().value(QStringLiteral("setup_complete")), QStringLiteral("true"));
    }

    void firstLaunchTestNeverTurnsTrueOnAKeychainError()
    {
        setUpVault();
        // With a vault already set up, a keychain that fails every read makes isFirstLaunch throw
        // instead of answering, so a read error cannot lead to a second setup over existing keys.
        store->setFailReads(true);
        QVERIFY_THROWS_EXCEPTION(std::exception, run(CryptoService::isFirstLaunch()));
    }

    // Which entries decide the first check, and which read errors stop it. An error is only
    // passed over where the entries already read say "set up".
    void firstLaunchFromTheEntries_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<int>("expected"); // 1 first launch, 0 set up, -1 the error
        const QString setup = QStringLiteral("setup_complete");
        const QString wrapped = QStringLiteral("wrapped_dek_master");
        const QString hash = QStringLiteral("master_hash");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << 1;
        // A vault counts as set up only when the flag is present together with a wrapped master
        // key or a legacy hash. The flag alone, or the keys without the flag, mean first launch.
        QTest::newRow("set up") << QStringList{setup, wrapped} << QStringList{} << 0;
        QTest::newRow("legacy hash") << QStringList{setup, hash} << QStringList{} << 0;
        QTest::newRow("set-up flag alone") << QStringList{setup} << QStringList{} << 1;
        QTest::newRow("keys of a set-up never confirmed") << QStringList{wrapped, hash} << QStringList{} << 1;
        // An unreadable hash is passed over because the flag and the wrapped key already settle
        // the answer. In the next rows the hash is still needed to decide, so its read error is
        // raised.
        QTest::newRow("set up, hash unreadable") << QStringList{setup, wrapped} << QStringList{hash} << 0;
        QTest::newRow("flag alone, hash unreadable") << QStringList{setup} << QStringList{hash} << -1;
        QTest::newRow("no flag, hash unreadable") << QStringList{} << QStringList{hash} << -1;
        QTest::newRow("wrapped key unreadable") << QStringList{setup, hash} << QStringList{wrapped} << -1;
        QTest::newRow("flag unreadable") << QStringList{wrapped} << QStringList{setup} << -1;
    }

    void firstLaunchFromTheEntries()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, failing);
        QFETCH(int, expected);
        // The flag gets "true" and every other entry a fixed base64 value; only whether an entry
        // is present matters here.
        for (const QString &key : present)
            store->entries().insert(key, key == QLatin1String("setup_complete") ? QStringLiteral("true")
                                                                                : QStringLiteral("c29tZQ=="));
        store->setFailingReads(failing);
        if (expected < 0)
            QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(CryptoService::isFirstLaunch()));
        else
            QCOMPARE(run(CryptoService::isFirstLaunch()), expected == 1);
        store->setFailingReads({});
    }

    void passwordUnlock()
    {
        // Before any setup, an unlock reports failure instead of throwing.
        QVERIFY(!run(CryptoService::unlockWithPassword(kPassword))); // nothing set up
        setUpVault();
        const SecureBytes dek = loadedKey();
        CryptoService::lock();
        // The write count and a full snapshot are taken so the next step can show that a wrong
        // password writes nothing and changes no entry.
        const int writes = store->writeCount();
        const auto before = store->entries();
        QVERIFY(!run(CryptoService::unlockWithPassword(QStringLiteral("wrong"))));
        QVERIFY(!CryptoService::isUnlocked());
        QCOMPARE(store->writeCount(), writes);
        QCOMPARE(store->entries(), before);
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(loadedKey().equals(dek));
        // After a successful unlock, the stored token still matches the loaded key.
        QVERIFY(VerificationToken::matches(store->entries().value(QStringLiteral("verification_token")), loadedKey()));
    }

    void unusableMasterSaltIsSkipped()
    {
        setUpVault();
        CryptoService::lock();
        QString &salt = store->entries()[QStringLiteral("master_salt")];
        // section(…, 1) keeps everything after the first '$', that is the base64 salt, and puts
        // the out-of-range count 99999 in front of it.
        salt = QStringLiteral("99999$") + salt.section(QLatin1Char('$'), 1);
        LogRecorder log;
        // An unusable salt makes the unlock report failure and log the SaltFormatError message
        // instead of throwing.
        QVERIFY(!run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(log.contains(
            QStringLiteral("CryptoService: Unusable master salt: Unsupported PBKDF2 iteration count: 99999")));
    }

    void legacyMasterWrapIsUpgraded()
    {
        setUpVault();
        const SecureBytes dek = loadedKey();
        CryptoService::lock();
        // A plain base64 salt with no count prefix, which decodes at 200000 iterations, and a wrap
        // made at that count.
        const QString legacySalt = StrictText::toBase64(SecureRandom::bytes(32).toByteArray());
        store->entries()[QStringLiteral("master_salt")] = legacySalt;
        store->entries()[QStringLiteral("wrapped_dek_master")] = wrapAt(legacySalt, 200000, kPassword, dek);
        LogRecorder log;
        // The unlock succeeds through the old wrap and rewrites it at 600000 iterations. The later
        // relock and unlock check that the rewritten wrap opens the same key.
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(log.contains(QStringLiteral("CryptoService: upgraded master password wrap to 600000 iterations")));
        QVERIFY(store->entries().value(QStringLiteral("master_salt")).startsWith(QStringLiteral("600000$")));
        QVERIFY(misplacedKeys(*store).isEmpty());
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(loadedKey().equals(dek));
    }

    void interruptedReplacementIsSettled()
    {
        setUpVault();
        CryptoService::lock();
        const auto old = store->entries();
        // A replacement cut after the new salt was written.
        store->entries()[QStringLiteral("master_salt__misplaced")] = old.value(QStringLiteral("master_salt"));
        store->entries()[QStringLiteral("wrapped_dek_master__misplaced")] =
            old.value(QStringLiteral("wrapped_dek_master"));
        store->entries()[QStringLiteral("master_salt")] = KeyDerivation::encodeSalt(QByteArray(32, 'n'));
        // No password matches the new salt combined with the old wrap, so "new password" fails.
        QVERIFY(!run(CryptoService::unlockWithPassword(QStringLiteral("new password"))));
        // The old password opens the vault through the misplaced copies, and the unlock settles
        // the entries back: the old salt is restored and the copies are removed.
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(misplacedKeys(*store).isEmpty());
        QCOMPARE(store->entries().value(QStringLiteral("master_salt")), old.value(QStringLiteral("master_salt")));
    }

    void legacyVaultMigrates()
    {
        // The earlier vault form: a 16-byte dek_salt, the base64 SHA-256 of the password as
        // master_hash, and the setup flag.
        const QByteArray dekSalt = QByteArray(16, 's');
        store->entries().insert(QStringLiteral("setup_complete"), QStringLiteral("true"));
        store->entries().insert(QStringLiteral("dek_salt"), StrictText::toBase64(dekSalt));
        store->entries().insert(QStringLiteral("master_hash"),
                                StrictText::toBase64(Digest::sha256(kPassword.toUtf8())));
        store->entries().insert(QStringLiteral("cached_password"), QStringLiteral("x"));
        QVERIFY(!run(CryptoService::isFirstLaunch()));
        QVERIFY(!run(CryptoService::unlockWithPassword(QStringLiteral("wrong"))));
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        // In that form the data key is PBKDF2-SHA256 of the password over dek_salt at 100000
        // iterations, and migration must keep exactly that key.
        QVERIFY(loadedKey().equals(Digest::pbkdf2Sha256(kPassword.toUtf8(), dekSalt, 100000)));
        for (const char *key :
             {"master_salt", "wrapped_dek_master", "recovery_salt", "wrapped_dek_recovery", "verification_token"})
            QVERIFY2(store->entries().contains(QString::fromLatin1(key)), key);
        // The three legacy entries are gone after the migration, and the final relock and unlock
        // go through the new entries alone.
        for (const char *key : {"dek_salt", "cached_password", "master_hash"})
            QVERIFY2(!store->entries().contains(QString::fromLatin1(key)), key);
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
    }

    void failedLegacyMigrationWipesItsKey()
    {
        store->entries().insert(QStringLiteral("dek_salt"), StrictText::toBase64(QByteArray(16, 's')));
        store->entries().insert(QStringLiteral("master_hash"),
                                StrictText::toBase64(Digest::sha256(kPassword.toUtf8())));
        // The third keychain write fails during the migration. The unlock must then report
        // failure, log it and leave no key loaded.
        store->failNthWrite(3);
        LogRecorder log;
        QVERIFY(!run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(log.contains(QStringLiteral("CryptoService: Legacy migration failed: ")));
        QVERIFY(!CryptoService::isUnlocked());
    }

    void verification()
    {
        setUpVault();
        QVERIFY(run(CryptoService::verifyMasterPassword(kPassword)));
        QVERIFY(!run(CryptoService::verifyMasterPassword(QStringLiteral("wrong"))));
        CryptoService::lock();
        // Verifying while locked checks the password without unlocking the vault.
        QVERIFY(run(CryptoService::verifyMasterPassword(kPassword)));
        QVERIFY(!CryptoService::isUnlocked());
        // Another vault's entries under the same password, while this vault's key is loaded.
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        const auto mine = store->entries();
        InMemorySecureStore other;
        CryptoService::install(other, *preferences, prompt.get());
        const SecureBytes myKey = loadedKey();
        // A second vault with the same password but its own data key is made in `other`.
        // Reinstalling the real store and unlocking brings back this vault's key.
        run(CryptoService::setupMasterPassword(kPassword));
        const auto theirs = other.entries();
        CryptoService::install(*store, *preferences, prompt.get());
        run(CryptoService::unlockWithPassword(kPassword));
        QVERIFY(loadedKey().equals(myKey));
        for (const char *key : {"master_salt", "wrapped_dek_master", "verification_token"})
            store->entries()[QString::fromLatin1(key)] = theirs.value(QString::fromLatin1(key));
        // The password opens the copied wrap and its token, yet verification must fail, so
        // verifying checks the password against the key currently loaded and not only against the
        // stored entries.
        QVERIFY(!run(CryptoService::verifyMasterPassword(kPassword)));
    }

    void lockWipesAndRunsListeners()
    {
        // The lambdas capture nothing, so they record into a static list.
        static QStringList calls;
        calls.clear();
        CryptoService::addLockListener([] { calls << QStringLiteral("first"); });
        CryptoService::addLockListener([] { calls << QStringLiteral("second"); });
        setUpVault();
        const auto held = CryptoService::loadedKey();
        const QString sealedBefore = CipherText::sealText(QStringLiteral("secret"), *held);
        // Cleared here so that only calls made by the lock itself are counted.
        calls.clear();
        CryptoService::lock();
        // The copy a running operation holds is the same object, zeroed in place: it neither
        // encrypts nor decrypts any more and says why.
        QCOMPARE(held->size(), 32);
        QCOMPARE(held->toByteArray(), QByteArray(32, '\0'));
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, CipherText::sealText(QStringLiteral("x"), *held));
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, CipherText::openText(sealedBefore, *held));
        QVERIFY(!CryptoService::isUnlocked());
        QVERIFY(!CryptoService::loadedKey());
        QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, run(CryptoService::encrypt(QStringLiteral("x"))));
        // Locking an already locked vault runs both listeners again, giving four calls in total.
        CryptoService::lock();
        QCOMPARE(calls.size(), 4);
    }

    void changeMasterPassword()
    {
        // try/catch so the exact message of the VaultLockedError can be checked.
        try {
            run(CryptoService::changeMasterPassword(QStringLiteral("new")));
            QFAIL("no error");
        } catch (const VaultLockedError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Vault is locked. Cannot change password."));
        }
        setUpVault();
        run(CryptoService::changeMasterPassword(QStringLiteral("new password")));
        // A completed change leaves no "__misplaced" copies, the old password stops working and
        // the new one opens the vault.
        QVERIFY(misplacedKeys(*store).isEmpty());
        CryptoService::lock();
        QVERIFY(!run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("new password"))));
    }

    void recoveryMetadata()
    {
        // Before setup there is no metadata.
        QVERIFY(!run(CryptoService::getRecoveryMetadata()));
        setUpVault();
        auto map = run(CryptoService::getRecoveryMetadata());
        QVERIFY(map);
        std::vector<std::string> keys;
        for (const auto &item : map->items())
            keys.push_back(item.key());
        // Five keys in this exact order. The order is not alphabetical, so the returned object
        // must keep an order other than the sorted one of a plain nlohmann::json object.
        QCOMPARE(keys, (std::vector<std::string>{"recovery_salt", "wrapped_dek_recovery", "verification_token",
                                                 "master_salt", "wrapped_dek_master"}));
        QCOMPARE(QString::fromStdString((*map)["master_salt"].get<std::string>()),
                 store->entries().value(QStringLiteral("master_salt")));
        // Locked, it is read from the keychain each time.
        CryptoService::lock();
        // While locked, the metadata is read again from the keychain. Without the master entries
        // three keys remain; without the token nothing is returned.
        store->entries().remove(QStringLiteral("master_salt"));
        store->entries().remove(QStringLiteral("wrapped_dek_master"));
        QCOMPARE(run(CryptoService::getRecoveryMetadata())->size(), size_t(3));
        store->entries().remove(QStringLiteral("verification_token"));
        QVERIFY(!run(CryptoService::getRecoveryMetadata()));
    }

    void recoveryMetadataIsReadOncePerUnlock()
    {
        setUpVault();
        const auto first = run(CryptoService::getRecoveryMetadata());
        const int reads = store->readCount();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(run(CryptoService::getRecoveryMetadata()), first);
        // The three further calls return equal maps without a single keychain read.
        QCOMPARE(store->readCount(), reads);

        // A change of the entries through the key hierarchy is seen at once.
        run(CryptoService::changeMasterPassword(QStringLiteral("new password")));
        const auto changed = run(CryptoService::getRecoveryMetadata());
        QVERIFY(changed != first);
        QCOMPARE(QString::fromStdString((*changed)["wrapped_dek_master"].get<std::string>()),
                 store->entries().value(QStringLiteral("wrapped_dek_master")));

        // A lock drops it; the next unlock reads the keychain again, once.
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("new password"))));
        const int readsAfterUnlock = store->readCount();
        QCOMPARE(run(CryptoService::getRecoveryMetadata()), changed);
        // After the unlock, the first call reads the keychain five times, once per key, and the
        // call after it reads nothing.
        QCOMPARE(store->readCount(), readsAfterUnlock + 5);
        run(CryptoService::getRecoveryMetadata());
        QCOMPARE(store->readCount(), readsAfterUnlock + 5);
    }

    void recoveryReset_data()
    {
        // The rows differ only in how the same recovery key is typed; recoveryReset() maps each
        // keyword to a form.
        QTest::addColumn<QString>("typed");
        QTest::newRow("as shown") << QString();
        QTest::newRow("lower case with dashes") << QStringLiteral("lower");
        QTest::newRow("lower case without dashes") << QStringLiteral("lower-nodash");
        QTest::newRow("spaces around") << QStringLiteral("spaces");
    }

    void recoveryReset()
    {
        QFETCH(QString, typed);
        const QString recovery = setUpVault();
        const SecureBytes dek = loadedKey();
        CryptoService::lock();
        QString input = recovery;
        if (typed == QStringLiteral("lower"))
            input = recovery.toLower();
        else if (typed == QStringLiteral("lower-nodash"))
            input = recovery.toLower().remove(QLatin1Char('-'));
        else if (typed == QStringLiteral("spaces"))
            input = QStringLiteral("  ") + recovery + QStringLiteral(" \n");
        // Every typed form is accepted. The loaded key after the reset is the original data key,
        // not a new one.
        QVERIFY(run(CryptoService::resetMasterPasswordWithRecoveryKey(input, QStringLiteral("fresh"))));
        QVERIFY(loadedKey().equals(dek));
        CryptoService::lock();
        QVERIFY(!run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("fresh"))));
        QVERIFY(loadedKey().equals(dek));
        CryptoService::lock();
        // The recovery key stays valid after a reset and can reset the password again.
        QVERIFY(run(CryptoService::resetMasterPasswordWithRecoveryKey(recovery, QStringLiteral("again"))));
    }

    void recoveryResetRefusesAnotherKey()
    {
        setUpVault();
        CryptoService::lock();
        // A recovery key that is well formed but wrong is refused with false, and the old password
        // still works afterwards.
        QVERIFY(!run(CryptoService::resetMasterPasswordWithRecoveryKey(QStringLiteral("AAAA-BBBB-CCCC-DDDD"),
                                                                       QStringLiteral("fresh"))));
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
    }

    void legacyRecoveryWrapIsUpgraded()
    {
        const QString recovery = setUpVault();
        const SecureBytes dek = loadedKey();
        CryptoService::lock();
        const QString legacySalt = StrictText::toBase64(SecureRandom::bytes(32).toByteArray());
        store->entries()[QStringLiteral("recovery_salt")] = legacySalt;
        // The recovery wrap is replaced by one made at the plain-salt count of 200000. The reset
        // must succeed through it and store the recovery salt at 600000 with no misplaced copies.
        store->entries()[QStringLiteral("wrapped_dek_recovery")] = wrapAt(legacySalt, 200000, recovery, dek);
        QVERIFY(run(CryptoService::resetMasterPasswordWithRecoveryKey(recovery, QStringLiteral("fresh"))));
        QVERIFY(store->entries().value(QStringLiteral("recovery_salt")).startsWith(QStringLiteral("600000$")));
        QVERIFY(misplacedKeys(*store).isEmpty());
    }

    void biometricUnlock()
    {
        setUpVault();
        const SecureBytes dek = loadedKey();
        // Off: no wrap, no prompt.
        CryptoService::lock();
        // With biometrics never enabled, the unlock fails and the prompt is never shown.
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        QCOMPARE(prompt->prompts, 0);

        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        run(CryptoService::enableBiometricUnlock());
        // enableBiometricUnlock stores the wrap, and this test also sets the preference, which is
        // read later in this test.
        preferences->setBool(QStringLiteral("biometric_enabled"), true);
        QVERIFY(store->entries().contains(QStringLiteral("wrapped_dek_biometric")));
        // Its wrapping key is held by this process only, never by the keychain.
        QVERIFY(!store->entries().contains(QStringLiteral("biometric_kek")));
        QVERIFY(CryptoService::biometricKeyHeld());
        CryptoService::lock();

        // A declined prompt and a failing prompt both end in false; only the failure is logged.
        prompt->accept = false;
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        prompt->accept = true;
        prompt->fail = true;
        LogRecorder log;
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        QVERIFY(log.contains(QStringLiteral("CryptoService: Hardware biometric authentication error: ")));
        prompt->fail = false;
        QVERIFY(run(CryptoService::unlockWithBiometrics()));
        QVERIFY(loadedKey().equals(dek));

        // A hardware wrap alone is not unwrapped here.
        CryptoService::lock();
        // The entry is replaced by a "ks1:"-prefixed value. The prompt is still shown, once, yet
        // the unlock fails.
        store->entries()[QStringLiteral("wrapped_dek_biometric")] = QStringLiteral("ks1:AAAA");
        const int before = prompt->prompts;
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        QCOMPARE(prompt->prompts, before + 1);

        // The preference turned off: the next password unlock deletes the biometric entries.
        preferences->setBool(QStringLiteral("biometric_enabled"), false);
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(!store->entries().contains(QStringLiteral("wrapped_dek_biometric")));
        QVERIFY(!store->entries().contains(QStringLiteral("biometric_kek")));
    }

    // An unlock either ends unlocked and reporting success, or reports failure with no key
    // loaded; a keychain that refuses the clean-up of legacy entries after the key was found
    // only costs a log line.
    void unlockIsAllOrNothing_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("cut");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("password, legacy clean-up refused")
            << QStringLiteral("password") << QStringLiteral("remove") << true;
        QTest::newRow("biometric, legacy clean-up refused")
            << QStringLiteral("biometric") << QStringLiteral("remove") << true;
        QTest::newRow("password, settling refused") << QStringLiteral("password") << QStringLiteral("settle") << false;
        QTest::newRow("biometric, settling refused")
            << QStringLiteral("biometric") << QStringLiteral("settle") << false;
    }

    void unlockIsAllOrNothing()
    {
        QFETCH(QString, road);
        QFETCH(QString, cut);
        QFETCH(bool, unlocks);
        setUpVault();
        preferences->setBool(QStringLiteral("biometric_enabled"), true);
        run(CryptoService::enableBiometricUnlock());
        CryptoService::lock();
        // Traces of the earlier vault form, left by an interrupted migration.
        store->entries()[QStringLiteral("dek_salt")] = QStringLiteral("c2FsdA==");
        store->entries()[QStringLiteral("master_hash")] = QStringLiteral("aGFzaA==");
        if (cut == QStringLiteral("remove")) {
            // Refuses the first removal, which here is the clean-up of the legacy entries after
            // the key was found.
            store->failNthRemove(1);
        } else {
            // A replacement left halfway: the unlock must settle it before loading the key.
            const QString settled = road == QStringLiteral("password") ? QStringLiteral("master_salt")
                                                                       : QStringLiteral("wrapped_dek_biometric");
            // Copies the entry under "__misplaced" and fails the first write, so the settle that
            // the unlock must perform first cannot finish.
            store->entries()[settled + QStringLiteral("__misplaced")] = store->entries().value(settled);
            store->failNthWrite(1);
        }
        LogRecorder log;
        bool result = false;
        // The unlock may throw or return false; both are recorded as a failed unlock.
        try {
            result = road == QStringLiteral("password") ? run(CryptoService::unlockWithPassword(kPassword))
                                                        : run(CryptoService::unlockWithBiometrics());
        } catch (const std::exception &) {
            result = false;
        }
        store->failNthRemove(0);
        store->failNthWrite(0);
        // The returned result and the service state must agree with each other and with the row.
        QCOMPARE(result, unlocks);
        QCOMPARE(CryptoService::isUnlocked(), unlocks);
        if (cut == QStringLiteral("remove"))
            QVERIFY(log.contains(QStringLiteral("CryptoService: could not remove legacy entries after unlock: ")));
    }

    void biometricUnlockWithoutEnrolment()
    {
        setUpVault();
        run(CryptoService::enableBiometricUnlock());
        CryptoService::lock();
        // With no enrolment and no checking ability, the unlock fails without a prompt and logs
        // the reason. An unsupported device fails the same way.
        prompt->enrolled = false;
        prompt->canCheck = false;
        LogRecorder log;
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        QVERIFY(log.contains(QStringLiteral("CryptoService: No enrolled biometric hardware found.")));
        QCOMPARE(prompt->prompts, 0);
        prompt->deviceSupported = false;
        QVERIFY(!run(CryptoService::unlockWithBiometrics()));
        // The vault is still locked here, so enabling biometrics is refused.
        QVERIFY_THROWS_EXCEPTION(VaultLockedError, run(CryptoService::enableBiometricUnlock()));
    }

    void externalMasterRestore()
    {
        // The backup's vault, made in a keychain of its own.
        InMemorySecureStore backup;
        // The backup vault is made in its own keychain, and `meta` snapshots its entries before
        // the test's own store is reinstalled.
        CryptoService::install(backup, *preferences, prompt.get());
        run(CryptoService::setupMasterPassword(QStringLiteral("backup password")));
        const SecureBytes backupKey = loadedKey();
        const auto meta = backup.entries();
        CryptoService::lock();
        CryptoService::install(*store, *preferences, prompt.get());

        const QString recovery = setUpVault();
        const auto local = store->entries();
        LogRecorder log;
        // A wrong password with a valid salt fails quietly, with no log line.
        QVERIFY(!run(CryptoService::unwrapExternalMasterDek(meta.value("master_salt"), QStringLiteral("wrong"),
                                                            meta.value("verification_token"),
                                                            meta.value("wrapped_dek_master"))));
        QVERIFY(!log.contains(QStringLiteral("CryptoService: External master unwrap failed")));
        // A salt text that cannot be decoded also fails, but this time the failure is logged.
        QVERIFY(!run(CryptoService::unwrapExternalMasterDek(QStringLiteral("5$x"), QStringLiteral("wrong"),
                                                            meta.value("verification_token"),
                                                            meta.value("wrapped_dek_master"))));
        QVERIFY(log.contains(QStringLiteral("CryptoService: External master unwrap failed")));

        // Hands the service the open database's passphrase, which the adoption then has to rewrap
        // under the adopted data key.
        run(CryptoService::dbOpened(QStringLiteral("database-passphrase")));
        QVERIFY(adoptWithMasterPassword(meta.value("master_salt"), QStringLiteral("backup password"),
                                        meta.value("recovery_salt"), meta.value("verification_token"),
                                        meta.value("wrapped_dek_master"), meta.value("wrapped_dek_recovery")));
        QVERIFY(loadedKey().equals(backupKey));
        QCOMPARE(store->entries().value("recovery_salt"), meta.value("recovery_salt"));
        QCOMPARE(store->entries().value("master_salt"), meta.value("master_salt"));
        QVERIFY(misplacedKeys(*store).isEmpty());
        // The open database's key is wrapped under the adopted data key.
        QCOMPARE(CipherText::openText(store->entries().value("db_key_wrapped"), backupKey),
                 QStringLiteral("database-passphrase"));
        CryptoService::lock();
        QVERIFY(!run(CryptoService::unlockWithPassword(kPassword)));
        QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("backup password"))));
        // The adoption replaced the recovery entries with the backup's, so the local recovery key
        // no longer resets the password.
        QVERIFY(!run(CryptoService::resetMasterPasswordWithRecoveryKey(recovery, QStringLiteral("x"))));
        // Clears the passphrase given to dbOpened, since the service's state carries over into
        // later tests.
        CryptoService::forgetOpenDbKey();
    }

    void externalMasterRestoreWithTheSameKeyKeepsTheLocalRecovery()
    {
        const QString recovery = setUpVault();
        const auto local = store->entries();
        // Rewraps the same data key under another password, giving the master entries that another
        // installation of this vault would hold.
        run(CryptoService::changeMasterPassword(QStringLiteral("other installation")));
        const auto meta = store->entries();
        // Another installation of the same vault, with its own recovery wrap.
        store->entries() = local;
        // The recovery arguments are not usable values. Because the adopted key equals the local
        // one, the local recovery entries are kept and these arguments go unused, and the local
        // recovery key still resets below.
        QVERIFY(adoptWithMasterPassword(meta.value("master_salt"), QStringLiteral("other installation"),
                                        QStringLiteral("600000$unused"), meta.value("verification_token"),
                                        meta.value("wrapped_dek_master"), QStringLiteral("unused")));
        QCOMPARE(store->entries().value("recovery_salt"), local.value("recovery_salt"));
        QCOMPARE(store->entries().value("wrapped_dek_recovery"), local.value("wrapped_dek_recovery"));
        CryptoService::lock();
        QVERIFY(run(CryptoService::resetMasterPasswordWithRecoveryKey(recovery, QStringLiteral("x"))));
    }

    void externalRecoveryRestore()
    {
        InMemorySecureStore backup;
        CryptoService::install(backup, *preferences, prompt.get());
        const QString backupRecovery = run(CryptoService::setupMasterPassword(QStringLiteral("backup password")));
        const SecureBytes backupKey = loadedKey();
        const auto meta = backup.entries();
        CryptoService::lock();
        CryptoService::install(*store, *preferences, prompt.get());
        setUpVault();
        CryptoService::lock();

        // A well-formed but wrong recovery key is refused by the unwrap, so no adoption happens.
        QVERIFY(!adoptWithRecoveryKey(QStringLiteral("new"), QStringLiteral("AAAA-BBBB-CCCC-DDDD"),
                                      meta.value("recovery_salt"), meta.value("verification_token"),
                                      meta.value("wrapped_dek_recovery")));
        // The backup's recovery key typed in lower case is accepted, and its data key is adopted
        // under the new password.
        QVERIFY(adoptWithRecoveryKey(QStringLiteral("new"), backupRecovery.toLower(), meta.value("recovery_salt"),
                                     meta.value("verification_token"), meta.value("wrapped_dek_recovery")));
        QVERIFY(loadedKey().equals(backupKey));
        // Adoption through the recovery key also marks the setup as complete.
        QCOMPARE(store->entries().value("setup_complete"), QStringLiteral("true"));
        CryptoService::lock();
        QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("new"))));
        QVERIFY(loadedKey().equals(backupKey));
    }

    // An adoption or a reset that fails at any keychain write changes nothing: every entry is
    // as before, the loaded key (or none) is the one before, and the old secret still opens.
    void failedAdoptionChangesNothing_data()
    {
        // Each row names the operation and whether the local vault is unlocked before it. The
        // master restore runs only unlocked and the reset only locked.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("unlockedBefore");
        QTest::newRow("master restore, unlocked") << QStringLiteral("master") << true;
        QTest::newRow("recovery restore, unlocked") << QStringLiteral("recovery") << true;
        QTest::newRow("recovery restore, locked") << QStringLiteral("recovery") << false;
        QTest::newRow("recovery key reset, locked") << QStringLiteral("reset") << false;
    }

    void failedAdoptionChangesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(bool, unlockedBefore);
        InMemorySecureStore backup;
        CryptoService::install(backup, *preferences, prompt.get());
        const QString backupRecovery = run(CryptoService::setupMasterPassword(QStringLiteral("new secret")));
        const auto meta = backup.entries();
        CryptoService::lock();
        CryptoService::install(*store, *preferences, prompt.get());
        const QString recovery = setUpVault(QStringLiteral("old secret"));
        const SecureBytes localKey = loadedKey();
        const auto pristine = store->entries();

        // Runs the chosen operation with "new secret". A master restore adopts with the backup's
        // password; a recovery restore adopts with the backup's recovery key; a reset uses the
        // local recovery key.
        auto runOperation = [&]() -> bool {
            if (operation == QStringLiteral("master"))
                return adoptWithMasterPassword(meta.value("master_salt"), QStringLiteral("new secret"),
                                               meta.value("recovery_salt"), meta.value("verification_token"),
                                               meta.value("wrapped_dek_master"), meta.value("wrapped_dek_recovery"));
            if (operation == QStringLiteral("recovery"))
                return adoptWithRecoveryKey(QStringLiteral("new secret"), backupRecovery, meta.value("recovery_salt"),
                                            meta.value("verification_token"), meta.value("wrapped_dek_recovery"));
            return run(CryptoService::resetMasterPasswordWithRecoveryKey(recovery, QStringLiteral("new secret")));
        };
        // Returns to the state right after setup: locked, the pristine entries restored, and
        // unlocked again if the row asks for it.
        auto prepare = [&] {
            CryptoService::lock();
            store->entries() = pristine;
            if (unlockedBefore)
                QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("old secret"))));
        };
        // A full run first counts how many keychain writes the operation makes, so that each of
        // them can be cut in turn.
        prepare();
        int writes = store->writeCount();
        QVERIFY(runOperation());
        writes = store->writeCount() - writes;

        for (int n = 1; n <= writes; ++n) {
            prepare();
            // Fails exactly the nth write of this run; 0 turns the failure off again.
            store->failNthWrite(n);
            const bool done = runOperation();
            store->failNthWrite(0);
            const QString cut = QStringLiteral("cut at write %1 of %2").arg(n).arg(writes);
            if (done)
                continue; // a write whose failure is only logged (the biometric wrap)
            // A failed operation must leave every entry as it was and the same key loaded, or
            // none. The old secret must still unlock, with no "rewrite_previous_dek" entry left
            // behind.
            QVERIFY2(store->entries() == pristine, qPrintable(cut));
            QCOMPARE(CryptoService::isUnlocked(), unlockedBefore);
            if (unlockedBefore)
                QVERIFY2(loadedKey().equals(localKey), qPrintable(cut));
            CryptoService::lock();
            QVERIFY2(run(CryptoService::unlockWithPassword(QStringLiteral("old secret"))), qPrintable(cut));
            QVERIFY2(!store->entries().contains(QStringLiteral("rewrite_previous_dek")), qPrintable(cut));
        }
    }

    // The marker is part of every stored token and every cloud backup: a fixed key and tokens
    // sealed outside this program (AES-256-GCM, nonce 64..6f) pin it. Another 27-byte text under
    // the same key is refused, so a changed marker or a comparison of nothing fails here.
    void verificationMarkerIsFixed_data()
    {
        // Each row is a token and whether it must verify under the key of bytes 0 to 31 built in
        // verificationMarkerIsFixed().
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("the marker")
            << QStringLiteral("ZGVmZ2hpamtsbW5vLGm7CBefN/JbTymJrwke0DSndGPtFd4Elv+cQTHVH4BX8+7kmD35f/MrNg==") << true;
        QTest::newRow("the marker of another version")
            << QStringLiteral("ZGVmZ2hpamtsbW5vLGm7CBefN/JbTymJrwke0DSndGPtFd4Elv+dybyU5npHtiMAxOFyilaZ2g==") << false;
        QTest::newRow("27 other bytes")
            << QStringLiteral("ZGVmZ2hpamtsbW5vMGOmHgGRLuZGGieQoh0ShTq6fnLzFIsK36nUOTiXrvucC+o/+OIwzGmTSw==") << false;
    }

    void verificationMarkerIsFixed()
    {
        QFETCH(QString, token);
        QFETCH(bool, verifies);
        // The key is the 32 bytes 0, 1, …, 31.
        QByteArray keyBytes;
        for (int i = 0; i < 32; ++i)
            keyBytes.append(char(i));
        const SecureBytes key(keyBytes);
        QCOMPARE(VerificationToken::matches(token, key), verifies);
        // A token made now verifies under its key and under no other.
        const QString made = VerificationToken::make(key);
        QVERIFY(VerificationToken::matches(made, key));
        // Under a different key a token raises CryptoError instead of returning false. A wrong
        // marker under the right key, as in the rows, returns false.
        QVERIFY_THROWS_EXCEPTION(CryptoError, VerificationToken::matches(made, SecureBytes(QByteArray(32, 'k'))));
    }

    // Between the write of the new master wrap and the settle, both the old and the new password
    // open the vault: the old one through its "__misplaced" copies.
    void bothPasswordsOpenUntilTheReplacementSettles()
    {
        setUpVault(QStringLiteral("old secret"));
        const SecureBytes localKey = loadedKey();
        // Only the first removal of the settle fails, so the new wrap has been written and the
        // misplaced copies are left in place. The exception that follows is swallowed.
        store->failNthRemove(1); // the settle's first removal
        try {
            run(CryptoService::changeMasterPassword(QStringLiteral("new secret")));
        } catch (const std::exception &) {
        }
        store->failNthRemove(0);
        QVERIFY(store->entries().contains(QStringLiteral("master_salt__misplaced")));
        QVERIFY(store->entries().contains(QStringLiteral("wrapped_dek_master__misplaced")));
        // The entries are snapshotted at the cut, because every successful unlock settles them and
        // changes them.
        const auto cut = store->entries();
        for (const QString &password : {QStringLiteral("old secret"), QStringLiteral("new secret")}) {
            CryptoService::lock();
            store->entries() = cut; // an unlock settles the entries on what it found
            QVERIFY2(run(CryptoService::unlockWithPassword(password)), qPrintable(password));
            QVERIFY(loadedKey().equals(localKey));
        }
    }

    // Every replacement of key entries, cut at each of its keychain writes in turn, must leave
    // a vault that unlocks with the old or the new secret.
    void replacementsSurviveAFailureAtEveryWrite_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("external master restore") << QStringLiteral("master");
        QTest::newRow("external recovery restore") << QStringLiteral("recovery");
        QTest::newRow("recovery key reset") << QStringLiteral("reset");
        QTest::newRow("password change") << QStringLiteral("change");
    }

    void replacementsSurviveAFailureAtEveryWrite()
    {
        QFETCH(QString, operation);
        InMemorySecureStore backup;
        CryptoService::install(backup, *preferences, prompt.get());
        const QString backupRecovery = run(CryptoService::setupMasterPassword(QStringLiteral("new secret")));
        const SecureBytes backupKey = loadedKey();
        const auto meta = backup.entries();
        CryptoService::lock();
        CryptoService::install(*store, *preferences, prompt.get());
        const QString recovery = setUpVault(QStringLiteral("old secret"));
        const SecureBytes localKey = loadedKey();
        const auto pristine = store->entries();

        // Runs one of the four operations with "new secret"; changeMasterPassword returns nothing,
        // so success is reported as true.
        auto runOperation = [&]() -> bool {
            if (operation == QStringLiteral("master"))
                return adoptWithMasterPassword(meta.value("master_salt"), QStringLiteral("new secret"),
                                               meta.value("recovery_salt"), meta.value("verification_token"),
                                               meta.value("wrapped_dek_master"), meta.value("wrapped_dek_recovery"));
            if (operation == QStringLiteral("recovery"))
                return adoptWithRecoveryKey(QStringLiteral("new secret"), backupRecovery, meta.value("recovery_salt"),
                                            meta.value("verification_token"), meta.value("wrapped_dek_recovery"));
            if (operation == QStringLiteral("reset"))
                return run(CryptoService::resetMasterPasswordWithRecoveryKey(recovery, QStringLiteral("new secret")));
            run(CryptoService::changeMasterPassword(QStringLiteral("new secret")));
            return true;
        };

        auto prepare = [&] {
            CryptoService::lock();
            store->entries() = pristine;
            // A password change needs an unlocked vault, while the restores and the reset start
            // locked.
            if (operation == QStringLiteral("change"))
                QVERIFY(run(CryptoService::unlockWithPassword(QStringLiteral("old secret"))));
        };
        // A full run first, to count the writes to cut.
        prepare();
        int writes = store->writeCount();
        QVERIFY(runOperation());
        writes = store->writeCount() - writes;
        // Fewer than three writes would leave too few points at which to cut.
        QVERIFY(writes >= 3);

        for (int n = 1; n <= writes; ++n) {
            prepare();
            store->failNthWrite(n);
            // A cut may make the operation throw or return false; either way only the keychain
            // state that remains is checked.
            try {
                (void)runOperation();
            } catch (const std::exception &) {
            }
            store->failNthWrite(0);
            CryptoService::lock();
            // The first unlock may settle the entries, so the state at the cut is put back before
            // the new secret is tried.
            const auto cut = store->entries();
            const bool oldWorks = run(CryptoService::unlockWithPassword(QStringLiteral("old secret")));
            if (oldWorks)
                QVERIFY(loadedKey().equals(localKey));
            CryptoService::lock();
            store->entries() = cut;
            const bool newWorks = run(CryptoService::unlockWithPassword(QStringLiteral("new secret")));
            if (newWorks) {
                // The restores adopt the backup's data key, while the reset and the change keep
                // the local one.
                const bool adopted = operation == QStringLiteral("master") || operation == QStringLiteral("recovery");
                QVERIFY(loadedKey().equals(adopted ? backupKey : localKey));
            }
            // At every cut, at least one of the two secrets must still open the vault.
            QVERIFY2(oldWorks || newWorks, qPrintable(QStringLiteral("cut at write %1 of %2").arg(n).arg(writes)));
        }
    }
};

QTEST_GUILESS_MAIN(TestCryptoService)
#include "tst_crypto_service.moc"
