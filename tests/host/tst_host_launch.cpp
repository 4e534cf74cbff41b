#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts the real program the way a user does and checks that it loads App and keeps running.
class HostLaunchTest : public QObject {
    Q_OBJECT

private slots:
    void startsAndLoadsApp();

private:
    static bool mapsContain(qint64 pid, const QByteArray &needle);
    static QByteArray coreFileLimit(qint64 pid);
};

bool HostLaunchTest::mapsContain(qint64 pid, const QByteArray &needle)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(needle);
}

// The "Max core file size" line of the process's limits: its soft and hard limit.
QByteArray HostLaunchTest::coreFileLimit(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size"))
            return line.mid(int(qstrlen("Max core file size"))).simplified();
    }
    return {};
}

void HostLaunchTest::startsAndLoadsApp()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProgram(QStringLiteral(DRENNVALE_BINARY_DIR "/drennvale"));
    program.start();
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    const bool loaded = QTest::qWaitFor([&] { return mapsContain(program.processId(), "libdrennvale-app.so"); }, 20000);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(loaded, errors.constData());
    QTest::qWait(300);
    QCOMPARE(program.state(), QProcess::Running);
    // A crash would write no core file with the vault's secrets in it.
    QCOMPARE(coreFileLimit(program.processId()), QByteArray("0 0 bytes"));

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(HostLaunchTest)
#include "tst_host_launch.moc"
