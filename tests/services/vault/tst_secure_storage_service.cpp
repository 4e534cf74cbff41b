/*
 * Tests how SecureStorageService moves language, theme and biometric settings from the keychain
 * into preferences. A preference value wins and the keychain copy stays, while a keychain-only
 * value is returned, written to preferences and deleted from the keychain. With nothing stored,
 * reads return empty or false and nothing is written. Failures of either store reach the caller as
 * that store's own exception type.
 */
#include "services/vault/SecureStorageService.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QTest>

using TaskRunner::run;

class TestSecureStorageService : public QObject {
    Q_OBJECT

private slots:
    void preferenceWinsAndKeychainStays()
    {
        InMemoryPreferences preferences;
        InMemorySecureStore keychain;
        preferences.setString("app_language", "tr");
        keychain.entries().insert("app_language", "de");
        SecureStorageService service(preferences, keychain);
        // The keychain's "de" is neither returned nor removed once a preference exists.
        QCOMPARE(run(service.getLanguage()), std::optional<QString>("tr"));
        QVERIFY(keychain.entries().contains("app_language"));
    }

    void keychainValueMovesOnce()
    {
        InMemoryPreferences preferences;
        InMemorySecureStore keychain;
        keychain.entries().insert("app_theme", "dark");
        SecureStorageService service(preferences, keychain);
        QCOMPARE(run(service.getTheme()), std::optional<QString>("dark"));
        QCOMPARE(preferences.getString("app_theme"), std::optional<QString>("dark"));
        // Removed after copying, so a later read finds the value in preferences only.
        QVERIFY(!keychain.entries().contains("app_theme"));
    }

    void biometricFlag_data()
    {
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        // Only the exact lowercase "true" maps to true; "yes" and "TRUE" become false, and each is
        // still moved into preferences as a bool and removed from the keychain.
        QTest::newRow("yes") << "yes" << false;
        QTest::newRow("TRUE") << "TRUE" << false;
    }

    void biometricFlag()
    {
        QFETCH(QString, legacy);
        QFETCH(bool, expected);
        InMemoryPreferences preferences;
        InMemorySecureStore keychain;
        keychain.entries().insert("biometric_enabled", legacy);
        SecureStorageService service(preferences, keychain);
        QCOMPARE(run(service.isBiometricEnabled()), expected);
        QCOMPARE(preferences.getBool("biometric_enabled"), std::optional<bool>(expected));
        QVERIFY(keychain.entries().isEmpty());
    }

    void nothingStoredWritesNothing()
    {
        InMemoryPreferences preferences;
        InMemorySecureStore keychain;
        SecureStorageService service(preferences, keychain);
        QVERIFY(!run(service.getLanguage()));
        QVERIFY(!run(service.getTheme()));
        QVERIFY(!run(service.isBiometricEnabled()));
        QVERIFY(preferences.values().isEmpty());
        // With nothing to move, the keychain receives no write.
        QCOMPARE(keychain.writeCount(), 0);
        run(service.setBiometricEnabled(true));
        QCOMPARE(preferences.getBool("biometric_enabled"), std::optional<bool>(true));
    }

    void errorsReachTheCaller()
    {
        InMemoryPreferences preferences;
        InMemorySecureStore keychain;
        keychain.setFailReads(true);
        SecureStorageService service(preferences, keychain);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, run(service.getLanguage()));
        // With preference writes failing, setTheme must throw PreferencesError rather than swallow
        // it.
        preferences.setFailWrites(true);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, run(service.setTheme("dark")));
    }
};

QTEST_GUILESS_MAIN(TestSecureStorageService)
#include "tst_secure_storage_service.moc"
