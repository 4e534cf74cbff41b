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
        KeychainSecureStore store(QStringLiteral("com.drennvale.app.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = QStringLiteral("master_salt");
        QCOMPARE(run(store.read(key)), std::nullopt);
        const QString value = QStringLiteral("600000$") + QString(44, QLatin1Char('A')) + QStringLiteral(" äé");
        run(store.write(key, value));
        QCOMPARE(run(store.read(key)), std::optional<QString>(value));
        run(store.write(key, QStringLiteral("second")));
        QCOMPARE(run(store.read(key)), std::optional<QString>(QStringLiteral("second")));
        run(store.remove(key));
        QCOMPARE(run(store.read(key)), std::nullopt);
        // Removing what is not there succeeds.
        run(store.remove(key));
        // Another service name does not see this one's entries.
        run(store.write(key, QStringLiteral("mine")));
        KeychainSecureStore other(QStringLiteral("com.drennvale.app.test-other-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        QCOMPARE(run(other.read(key)), std::nullopt);
        run(store.remove(key));
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecureStore)
#include "tst_keychain_secure_store.moc"
