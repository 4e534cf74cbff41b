#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real program, built as scripts/run builds it (Release), in a D-Bus session of its own with
// a real gnome-keyring whose collection lives in the test's home folder: set-up, lock, unlock,
// quit, a second start and its unlock, all through the window. The window is driven by the
// test-only driver plug-in, which Qt loads into the unchanged program.
class UnlockRoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void setUpLockUnlockAndUnlockAgainAfterARestart();

private:
    struct Run {
        QProcess process;
        QString socketPath;
        QLocalSocket socket;
    };

    void start(Run &run, const QString &name);
    QString ask(Run &run, const QString &command);
    void command(Run &run, const QString &line);
    bool waitForScreen(Run &run, const QString &screen, int timeoutMs = 60000);
    void staysUnlocked(Run &run);
    void quit(Run &run);

    QTemporaryDir m_home;
    QString m_program;
};

namespace {
const QString kPassword = QStringLiteral("Quartz-Harbour-71-Lantern!");
}

void UnlockRoadTest::initTestCase()
{
    m_program = QStringLiteral(DRENNVALE_RELEASE_BINARY_DIR "/drennvale");
    QVERIFY2(QFile::exists(m_program),
             "the Release program is missing: scripts/test builds it (scripts/build-program) before the tests");
    QVERIFY(m_home.isValid());
    for (const char *folder : {"home", "config", "data", "cache", "runtime"})
        QVERIFY(QDir(m_home.path()).mkpath(QLatin1String(folder)));
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void UnlockRoadTest::start(Run &run, const QString &name)
{
    run.socketPath = m_home.filePath(QStringLiteral("runtime/driver-") + name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(DRENNVALE_TEST_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("drennvalewindowdriver:") + run.socketPath);
    env.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    run.process.setProcessEnvironment(env);
    run.process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A session bus and a keyring of the program's own; the keyring files stay in the home
    // folder, so the second start finds the vault of the first.
    run.process.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), QStringLiteral(DRENNVALE_SOURCE_DIR "/scripts/with-keyring"), m_program});
    QVERIFY2(run.process.waitForStarted(10000), qPrintable(run.process.errorString()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     if (run.process.state() != QProcess::Running)
                         return true;
                     run.socket.connectToServer(run.socketPath);
                     return run.socket.waitForConnected(200);
                 },
                 30000),
             "the program's window driver did not answer");
    QVERIFY2(run.socket.state() == QLocalSocket::ConnectedState, "the program ended before its window came up");
}

QString UnlockRoadTest::ask(Run &run, const QString &command)
{
    if (run.socket.state() != QLocalSocket::ConnectedState)
        return QStringLiteral("error not connected");
    run.socket.write(command.toUtf8() + '\n');
    run.socket.flush();
    const bool answered = QTest::qWaitFor(
        [&] { return run.socket.canReadLine() || run.socket.state() != QLocalSocket::ConnectedState; }, 15000);
    if (!answered || !run.socket.canReadLine())
        return QStringLiteral("error no answer (program %1)")
            .arg(run.process.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended"));
    return QString::fromUtf8(run.socket.readLine()).trimmed();
}

void UnlockRoadTest::command(Run &run, const QString &line)
{
    const QString reply = ask(run, line);
    QVERIFY2(reply.startsWith(QLatin1String("ok")), qPrintable(line + QStringLiteral(": ") + reply));
}

bool UnlockRoadTest::waitForScreen(Run &run, const QString &screen, int timeoutMs)
{
    QString last;
    const bool shown = QTest::qWaitFor(
        [&] {
            last = ask(run, QStringLiteral("screens"));
            if (!last.startsWith(QLatin1String("ok")))
                return true;
            return last.mid(3).split(QLatin1Char(',')).contains(screen);
        },
        timeoutMs);
    if (!shown || !last.startsWith(QLatin1String("ok"))) {
        qWarning("waiting for %s, last answer: %s", qPrintable(screen), qPrintable(last));
        return false;
    }
    return true;
}

// The unlock is followed by the database opening and the keychain work after it; a fault there
// shows a moment later, so the program is watched for a while.
void UnlockRoadTest::staysUnlocked(Run &run)
{
    QVERIFY(waitForScreen(run, QStringLiteral("MainScreen")));
    QTest::qWait(3000);
    QCOMPARE(run.process.state(), QProcess::Running);
    const QString screens = ask(run, QStringLiteral("screens"));
    QVERIFY2(screens.startsWith(QLatin1String("ok")) && screens.contains(QLatin1String("MainScreen")),
             qPrintable(screens));
}

void UnlockRoadTest::quit(Run &run)
{
    command(run, QStringLiteral("quit"));
    QVERIFY(run.process.waitForFinished(30000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
}

void UnlockRoadTest::setUpLockUnlockAndUnlockAgainAfterARestart()
{
    {
        Run first;
        start(first, QStringLiteral("first"));
        QVERIFY(waitForScreen(first, QStringLiteral("OnboardingScreen")));
        command(first, QStringLiteral("click Skip"));
        QVERIFY(waitForScreen(first, QStringLiteral("AuthScreen")));
        command(first, QStringLiteral("type 0 ") + kPassword);
        command(first, QStringLiteral("type 1 ") + kPassword);
        command(first, QStringLiteral("enter 1"));
        QVERIFY(waitForScreen(first, QStringLiteral("RecoveryKeyDisplayScreen")));
        command(first, QStringLiteral("click RecoveryKeyCard"));
        command(first, QStringLiteral("click I HAVE SAVED IT SECURELY"));
        QVERIFY(
            QTest::qWaitFor([&] { return ask(first, QStringLiteral("click I saved it, continue")) == "ok"; }, 10000));
        staysUnlocked(first);

        // Hiding the window locks the vault; the password opens it again.
        command(first, QStringLiteral("hide"));
        command(first, QStringLiteral("show"));
        QVERIFY(waitForScreen(first, QStringLiteral("AuthScreen")));
        command(first, QStringLiteral("type 0 ") + kPassword);
        command(first, QStringLiteral("enter 0"));
        staysUnlocked(first);
        quit(first);
    }
    {
        Run second;
        start(second, QStringLiteral("second"));
        QVERIFY(waitForScreen(second, QStringLiteral("AuthScreen")));
        command(second, QStringLiteral("type 0 ") + kPassword);
        command(second, QStringLiteral("enter 0"));
        staysUnlocked(second);
        quit(second);
    }
}

QTEST_GUILESS_MAIN(UnlockRoadTest)
#include "tst_unlock_road.moc"
