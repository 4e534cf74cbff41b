/*
 * Checks that SecretServiceReader, which reads the Secret Service directly, returns what
 * KeychainSecureStore wrote through QtKeychain for the same service and key. Each test writes
 * through the store under a fresh UUID-based service name and reads through a separate reader. It
 * compares the Answer kind (found, absent or unknown) and its text, then removes its entries. The
 * rows cover value lengths around a cipher block boundary, non-ASCII text and a long value.
 * Further tests cover other keys and services, reads in flight together, and a disconnected bus.
 */
#include "platform/KeychainSecureStore.h"
#include "platform/SecretServiceReader.h"
#include "support/TaskRunner.h"

#include <QTest>
#include <QUuid>

using TaskRunner::run;
using Kind = SecretServiceReader::Answer::Kind;

// The direct road against the real Secret Service of the test's private session: it must read
// exactly what QtKeychain's road writes, through its own encrypted session.
class TestSecretServiceReader : public QObject {
    Q_OBJECT

private:
    static QString freshService()
    {
        return QStringLiteral("com.drennvale.app.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

private slots:
    void readsWhatQtKeychainWrote_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("flag") << QStringLiteral("true");
        // The padding of the transfer's cipher: one byte short of a block, a block, one over.
        QTest::newRow("15 bytes") << QString(15, QLatin1Char('k'));
        QTest::newRow("16 bytes") << QString(16, QLatin1Char('k'));
        QTest::newRow("17 bytes") << QString(17, QLatin1Char('k'));
        QTest::newRow("not ASCII") << QStringLiteral("Ünïcödé ключ 密码 🔑");
        QTest::newRow("long") << QString(5000, QLatin1Char('w'));
    }

    void readsWhatQtKeychainWrote()
    {
        QFETCH(QString, value);
        const QString service = freshService();
        KeychainSecureStore store(service);
        run(store.write(QStringLiteral("entry"), value));
        SecretServiceReader reader;
        const SecretServiceReader::Answer answer = run(reader.read(service, QStringLiteral("entry")));
        QCOMPARE(answer.kind, Kind::found);
        QCOMPARE(answer.text, value);
        run(store.remove(QStringLiteral("entry")));
        // After removal the same read reports absent, not unknown, so a gone entry is told apart
        // from a lookup that failed.
        QCOMPARE(run(reader.read(service, QStringLiteral("entry"))).kind, Kind::absent);
    }

    void entriesOfAnotherServiceOrKeyAreAbsent()
    {
        const QString service = freshService();
        KeychainSecureStore store(service);
        run(store.write(QStringLiteral("setup_complete"), QStringLiteral("true")));
        SecretServiceReader reader;
        QCOMPARE(run(reader.read(service, QStringLiteral("wrapped_dek_master"))).kind, Kind::absent);
        // A new service name gives absent even for a key that exists under the other service.
        QCOMPARE(run(reader.read(freshService(), QStringLiteral("setup_complete"))).kind, Kind::absent);
        run(store.remove(QStringLiteral("setup_complete")));
    }

    // Reads asked for at once (as start-up asks them) share the session being opened and
    // each gets its own value.
    void readsInFlightTogetherGetTheirOwnValues()
    {
        const QString service = freshService();
        KeychainSecureStore store(service);
        const QStringList keys{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        for (const QString &key : keys)
            run(store.write(key, QStringLiteral("value of ") + key));
        SecretServiceReader reader;
        std::vector<QCoro::Task<SecretServiceReader::Answer>> reads;
        // All four reads start before any is run, then run from last to first. A task that
        // finishes later must not receive an earlier key's value.
        for (const QString &key : keys)
            reads.push_back(reader.read(service, key));
        for (qsizetype i = keys.size() - 1; i >= 0; --i) {
            const SecretServiceReader::Answer answer = run(std::move(reads[size_t(i)]));
            QCOMPARE(answer.kind, Kind::found);
            QCOMPARE(answer.text, QStringLiteral("value of ") + keys[i]);
        }
        for (const QString &key : keys)
            run(store.remove(key));
    }

    void withoutABusNothingIsKnown()
    {
        SecretServiceReader reader(QDBusConnection(QStringLiteral("not connected")));
        // Without a connected bus the reader cannot tell whether the entry exists, so the kind is
        // unknown rather than absent.
        QCOMPARE(run(reader.read(freshService(), QStringLiteral("entry"))).kind, Kind::unknown);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceReader)
#include "tst_secret_service_reader.moc"
