/*
 * Exercises KeychainSecureStore against the Secret Service that the test command starts in its
 * private session. Each test builds its service names from a fresh UUID, so entries from other
 * tests or earlier runs cannot be seen, and removes what it wrote before it ends. The read, write
 * and remove coroutine tasks are driven to completion by TaskRunner::run. The later tests create
 * several tasks before running any, then run them last-first, to check that answers are not
 * swapped between requests in flight.
 */
#include "platform/KeychainSecureStore.h"
#include "support/TaskRunner.h"

#include <QTest>
#include <QUuid>

using TaskRunner::run;

// Against the real Secret Service that the test command starts in its private session.
class TestKeychainSecureStore : public QObject {
    Q_OBJECT

private slots:
    void readWriteRemove()
    {
        KeychainSecureStore store(QStringLiteral("com.drennvale.app.test-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = QStringLiteral("master_salt");
        // A fresh service name starts empty, so the first read gives nullopt rather than an error.
        QCOMPARE(run(store.read(key)), std::nullopt);
        // The value mixes ASCII, a '$' and a space with non-ASCII letters, so the stored text must
        // round-trip through its encoding unchanged.
        const QString value = QStringLiteral("600000$") + QString(44, QLatin1Char('A')) + QStringLiteral(" äé");
        run(store.write(key, value));
        QCOMPARE(run(store.read(key)), std::optional<QString>(value));
        // A second write to the same key replaces the value; the next read sees only "second".
        run(store.write(key, QStringLiteral("second")));
        QCOMPARE(run(store.read(key)), std::optional<QString>(QStringLiteral("second")));
        run(store.remove(key));
        QCOMPARE(run(store.read(key)), std::nullopt);
        // Removing what is not there succeeds.
        run(store.remove(key));
        // Another service name does not see this one's entries.
        run(store.write(key, QStringLiteral("mine")));
        KeychainSecureStore other(QStringLiteral("com.drennvale.app.test-other-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        QCOMPARE(run(other.read(key)), std::nullopt);
        run(store.remove(key));
    }

    // Requests asked for at once (as the first-launch check does) each get their own answer.
    void readsInFlightTogetherGetTheirOwnValues()
    {
        KeychainSecureStore store(QStringLiteral("com.drennvale.app.test-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QStringList keys{QStringLiteral("setup_complete"), QStringLiteral("wrapped_dek_master"),
                               QStringLiteral("master_hash")};
        run(store.write(keys[0], QStringLiteral("true")));
        run(store.write(keys[1], QStringLiteral("wrapped")));
        // All three reads are created before any is run, and they run in reverse. Each task must
        // answer for its own key, including keys[2], which was never written.
        auto first = store.read(keys[0]);
        auto second = store.read(keys[1]);
        auto third = store.read(keys[2]);
        QCOMPARE(run(std::move(third)), std::nullopt);
        QCOMPARE(run(std::move(second)), std::optional<QString>(QStringLiteral("wrapped")));
        QCOMPARE(run(std::move(first)), std::optional<QString>(QStringLiteral("true")));
        run(store.remove(keys[0]));
        run(store.remove(keys[1]));
    }

    // Removals asked for at once, of entries there and not there: each is gone afterwards, and
    // the entry of the same name under another service stays.
    void removalsInFlightTogether()
    {
        KeychainSecureStore store(QStringLiteral("com.drennvale.app.test-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        KeychainSecureStore other(QStringLiteral("com.drennvale.app.test-other-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QStringList keys{QStringLiteral("dek_salt"), QStringLiteral("cached_password"),
                               QStringLiteral("master_hash")};
        run(store.write(keys[0], QStringLiteral("salt")));
        run(store.write(keys[2], QStringLiteral("hash")));
        run(other.write(keys[1], QStringLiteral("kept")));
        // keys[1] was never written to this store, but other holds an entry under that same key
        // name. Removing it here must leave other's entry alone.
        auto first = store.remove(keys[0]);
        auto second = store.remove(keys[1]);
        auto third = store.remove(keys[2]);
        run(std::move(third));
        run(std::move(second));
        run(std::move(first));
        for (const QString &key : keys)
            QCOMPARE(run(store.read(key)), std::nullopt);
        QCOMPARE(run(other.read(keys[1])), std::optional<QString>(QStringLiteral("kept")));
        run(other.remove(keys[1]));
        QCOMPARE(run(other.read(keys[1])), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecureStore)
#include "tst_keychain_secure_store.moc"
