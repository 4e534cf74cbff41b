#include "core/DebugLog.h"
#include "core/async/AwaitAll.h"
#include "platform/KeychainSecureStore.h"
#include "platform/SecretServiceReader.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QProcess>
#include <QTest>
#include <csignal>

using TaskRunner::run;

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
// The login collection's password that scripts/with-keyring gives the daemon it starts.
const QByteArray kCollectionPassword = QByteArrayLiteral("drennvale-test-session");

} // namespace

// The keyring daemon of a session of this test's own (tests/support/private-keyring) stopped and
// started again between two reads: the session that the first daemon opened is gone with it.
class TestKeychainRestarted : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void readsAfterTheDaemonRestarts();

private:
    static void restartDaemon();
};

void TestKeychainRestarted::restartDaemon()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus->servicePid(kSecretsName);
    QVERIFY2(pid.isValid(), qPrintable(pid.error().message()));
    QCOMPARE(::kill(pid_t(pid.value()), SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(kSecretsName).value(), 10000);

    QProcess daemon;
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    QVERIFY(daemon.waitForStarted());
    daemon.write(kCollectionPassword);
    daemon.closeWriteChannel();
    QVERIFY(daemon.waitForFinished(10000));
    QCOMPARE(daemon.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(kSecretsName).value(), 10000);
}

void TestKeychainRestarted::readsAfterTheDaemonRestarts()
{
    const QString service = QStringLiteral("com.drennvale.app.restart-test");
    KeychainSecureStore store(service);
    run(store.write(QStringLiteral("wrapped_dek_master"), QStringLiteral("wrapped key")));
    SecretServiceReader reader;
    // Both roads have a session of the first daemon.
    QCOMPARE(run(reader.read(service, QStringLiteral("wrapped_dek_master"))).text, QStringLiteral("wrapped key"));
    QCOMPARE(run(store.read(QStringLiteral("wrapped_dek_master"))), QStringLiteral("wrapped key"));

    restartDaemon();
    if (QTest::currentTestFailed())
        return;

    // The first read after the restart finds its session gone, opens another and reads.
    const SecretServiceReader::Answer direct = run(reader.read(service, QStringLiteral("wrapped_dek_master")));
    QCOMPARE(direct.kind, SecretServiceReader::Answer::Kind::found);
    QCOMPARE(direct.text, QStringLiteral("wrapped key"));
    QCOMPARE(run(store.read(QStringLiteral("wrapped_dek_master"))), QStringLiteral("wrapped key"));

    restartDaemon();
    if (QTest::currentTestFailed())
        return;
    // Reads in flight together, as an unlock asks for its entries, all find the session gone;
    // they share the new one and each gets its answer.
    run(store.write(QStringLiteral("master_salt"), QStringLiteral("salt")));
    restartDaemon();
    if (QTest::currentTestFailed())
        return;
    const QStringList keys{QStringLiteral("master_salt"), QStringLiteral("master_salt__misplaced"),
                           QStringLiteral("wrapped_dek_master"), QStringLiteral("wrapped_dek_master__misplaced")};
    std::vector<QCoro::Task<SecretServiceReader::Answer>> together;
    for (const QString &key : keys)
        together.push_back(reader.read(service, key));
    const std::vector<SecretServiceReader::Answer> answers = run(awaitAll(std::move(together)));
    QCOMPARE(answers[0].kind, SecretServiceReader::Answer::Kind::found);
    QCOMPARE(answers[0].text, QStringLiteral("salt"));
    QCOMPARE(answers[1].kind, SecretServiceReader::Answer::Kind::absent);
    QCOMPARE(answers[2].kind, SecretServiceReader::Answer::Kind::found);
    QCOMPARE(answers[2].text, QStringLiteral("wrapped key"));
    QCOMPARE(answers[3].kind, SecretServiceReader::Answer::Kind::absent);
    run(store.remove(QStringLiteral("master_salt")));

    restartDaemon();
    if (QTest::currentTestFailed())
        return;
    // Writes and removals go through QtKeychain's road: its session went with the daemon too.
    run(store.write(QStringLiteral("db_key_wrapped"), QStringLiteral("database key")));
    QCOMPARE(run(store.read(QStringLiteral("db_key_wrapped"))), QStringLiteral("database key"));
    restartDaemon();
    if (QTest::currentTestFailed())
        return;
    run(store.remove(QStringLiteral("db_key_wrapped")));
    QCOMPARE(run(store.read(QStringLiteral("db_key_wrapped"))), std::nullopt);
    run(store.remove(QStringLiteral("wrapped_dek_master")));
}

QTEST_GUILESS_MAIN(TestKeychainRestarted)
#include "keychain_restarted.moc"
