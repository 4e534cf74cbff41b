/*
 * Checks SingleInstance, where a first process listens on a local socket at a given path and a
 * later start forwards its URL argument there. urlArgument is checked on its own as a function
 * over argument lists. The socket cases run two SingleInstance objects in one process on a
 * temporary path. The last case starts the built program twice, with HOME and the XDG folders
 * pointed into a temporary folder, and expects the second start to exit with code 0 while the
 * first keeps running.
 */
#include "SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

// One Drennvale per user: a second start hands its URL to the first over the private socket.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void urlArgument_data();
    void urlArgument();
    void secondStartForwardsItsUrl();
    void staleSocketFileIsReplaced();
    void socketIsOwnerOnly();
    void secondProgramStartExits();
};

void SingleInstanceTest::urlArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // Only an argument in the program's own URL scheme, within a length bound, is returned;
    // anything else yields an empty string.
    QTest::newRow("none") << QStringList{"drennvale"} << QString();
    QTest::newRow("redirect") << QStringList{"drennvale", "drennvale://auth?code=1"} << "drennvale://auth?code=1";
    QTest::newRow("other scheme") << QStringList{"drennvale", "https://example.org"} << QString();
    QTest::newRow("file path") << QStringList{"drennvale", "/etc/passwd"} << QString();
    QTest::newRow("too long") << QStringList{"drennvale", "drennvale://x/" + QString(5000, 'a')} << QString();
}

void SingleInstanceTest::urlArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(SingleInstance::urlArgument(arguments), expected);
}

void SingleInstanceTest::secondStartForwardsItsUrl()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("drennvale.socket"));
    SingleInstance first(path);
    QVERIFY(first.listen());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    bool forwarded = false;
    // The second start blocks on its socket, so it runs on a thread of its own.
    std::thread starter(
        [&] { forwarded = SingleInstance(path).forwardToRunningInstance(QStringLiteral("drennvale://auth?code=42")); });
    QTRY_COMPARE(activations.size(), 1);
    starter.join();
    QVERIFY(forwarded);
    QCOMPARE(activations.at(0).at(0).toString(), QStringLiteral("drennvale://auth?code=42"));
    // Nothing else listens: a start without a first instance is not forwarded.
    QTemporaryDir empty;
    // With nothing listening at that path, the forward returns false instead of hanging.
    QVERIFY(!SingleInstance(empty.filePath(QStringLiteral("none.socket"))).forwardToRunningInstance({}, 200));
}

void SingleInstanceTest::staleSocketFileIsReplaced()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("drennvale.socket"));
    // A plain file left at the socket path, like one a dead instance could leave behind; listen
    // must still succeed over it.
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(path);
    QVERIFY(instance.listen());
}

void SingleInstanceTest::socketIsOwnerOnly()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("drennvale.socket"));
    SingleInstance instance(path);
    QVERIFY(instance.listen());
    const QFile::Permissions permissions = QFile::permissions(path);
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
}

void SingleInstanceTest::secondProgramStartExits()
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // The runtime folder is the temporary home, which is where the wait below expects the socket
    // to appear.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(DRENNVALE_BINARY_DIR "/drennvale"));
    QVERIFY(first.waitForStarted(10000));
    // Waits up to 20 seconds for the first instance's socket. Starting the second earlier would
    // let it become a first instance itself.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(home.filePath(QStringLiteral("drennvale.socket"))); }, 20000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(DRENNVALE_BINARY_DIR "/drennvale"), {QStringLiteral("drennvale://auth?code=7")});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    // The first process must still be running after the second has handed over its URL and exited.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance.moc"
