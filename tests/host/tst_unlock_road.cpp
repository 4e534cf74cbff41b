#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    QJsonObject targets(Run &run);
    void alive(Run &run, const QString &after);
    void unlockIfLocked(Run &run);
    void pressEverySettingsRow(Run &run);
    void pressEveryEditorButton(Run &run);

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
        pressEverySettingsRow(first);
        pressEveryEditorButton(first);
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

QJsonObject UnlockRoadTest::targets(Run &run)
{
    const QString reply = ask(run, QStringLiteral("targets"));
    if (!reply.startsWith(QLatin1String("ok ")))
        return {};
    return QJsonDocument::fromJson(reply.mid(3).toUtf8()).object();
}

// The program still runs and its UI thread still answers.
void UnlockRoadTest::alive(Run &run, const QString &after)
{
    QVERIFY2(run.process.state() == QProcess::Running, qPrintable(QStringLiteral("the program ended after ") + after));
    QVERIFY2(ask(run, QStringLiteral("ping")) == QLatin1String("ok"),
             qPrintable(QStringLiteral("the program stopped answering after ") + after));
}

void UnlockRoadTest::unlockIfLocked(Run &run)
{
    if (!ask(run, QStringLiteral("screens")).contains(QLatin1String("AuthScreen")))
        return;
    command(run, QStringLiteral("type 0 ") + kPassword);
    command(run, QStringLiteral("enter 0"));
    QVERIFY(waitForScreen(run, QStringLiteral("MainScreen")));
}

// Each row of the settings tab pressed once with the mouse; what it opens (a list, a dialog, a
// file dialog, a password page) is closed with Escape, and a lock is opened again.
void UnlockRoadTest::pressEverySettingsRow(Run &run)
{
    command(run, QStringLiteral("click Settings"));
    QStringList rows;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QJsonValue &item : targets(run).value(QStringLiteral("items")).toArray()) {
                const QJsonObject target = item.toObject();
                if (target.value(QStringLiteral("class")).toString() == QLatin1String("SettingsRow"))
                    rows << target.value(QStringLiteral("text")).toString();
            }
            return !rows.isEmpty();
        },
        10000));
    QVERIFY2(rows.size() >= 6, qPrintable(rows.join(QStringLiteral(", "))));
    for (const QString &row : std::as_const(rows)) {
        command(run, QStringLiteral("click ") + row);
        QTest::qWait(800);
        alive(run, row);
        for (int i = 0; i < 2; ++i) {
            command(run, QStringLiteral("key Escape"));
            QTest::qWait(300);
        }
        alive(run, row + QStringLiteral(" and Escape"));
        unlockIfLocked(run);
        command(run, QStringLiteral("click Settings"));
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("pressed %lld settings rows: %s", static_cast<long long>(rows.size()), qPrintable(rows.join(", ")));
}

// A new item's editor opened from the vault tab, and each of its buttons pressed once with the
// mouse; the editor is opened again whenever a button left it.
void UnlockRoadTest::pressEveryEditorButton(Run &run)
{
    const auto editorButtons = [&] {
        QList<QJsonObject> buttons;
        const QJsonObject now = targets(run);
        if (!now.value(QStringLiteral("views")).toArray().contains(QStringLiteral("AddItemScreen")))
            return buttons;
        for (const QJsonValue &item : now.value(QStringLiteral("items")).toArray()) {
            const QJsonObject target = item.toObject();
            if (target.value(QStringLiteral("class")).toString().endsWith(QLatin1String("Button")))
                buttons << target;
        }
        return buttons;
    };
    const auto openEditor = [&] {
        unlockIfLocked(run);
        command(run, QStringLiteral("click Vault"));
        // The floating add button, then the first category; a login asks for its template
        // first, and the first row is manual entry.
        QVERIFY(QTest::qWaitFor([&] { return ask(run, QStringLiteral("click GlowContainer")) == "ok"; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return ask(run, QStringLiteral("click CategoryTile")) == "ok"; }, 10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!editorButtons().isEmpty())
                    return true;
                if (targets(run)
                        .value(QStringLiteral("views"))
                        .toArray()
                        .contains(QStringLiteral("TemplatePickerSheet")))
                    (void)ask(run, QStringLiteral("click Card"));
                return false;
            },
            10000));
    };
    openEditor();
    if (QTest::currentTestFailed())
        return;
    const QList<QJsonObject> buttons = editorButtons();
    QVERIFY(buttons.size() >= 2);
    for (int i = 0; i < buttons.size(); ++i) {
        QList<QJsonObject> now = editorButtons();
        if (now.isEmpty()) {
            openEditor();
            if (QTest::currentTestFailed())
                return;
            now = editorButtons();
        }
        if (i >= now.size())
            break;
        const QJsonObject button = now.at(i);
        const QString what =
            QStringLiteral("editor button %1 (%2 %3)")
                .arg(i)
                .arg(button.value(QStringLiteral("class")).toString(), button.value(QStringLiteral("text")).toString());
        command(run,
                QStringLiteral("clickat %1 %2")
                    .arg(button.value(QStringLiteral("x")).toInt() + button.value(QStringLiteral("w")).toInt() / 2)
                    .arg(button.value(QStringLiteral("y")).toInt() + button.value(QStringLiteral("h")).toInt() / 2));
        QTest::qWait(800);
        alive(run, what);
        // What the button opened (a sheet, a menu, a dialog) closes with Escape.
        for (int tries = 0; tries < 5; ++tries) {
            const QJsonObject shown = targets(run);
            bool sheet = false;
            for (const QJsonValue &view : shown.value(QStringLiteral("views")).toArray())
                sheet = sheet || view.toString().endsWith(QLatin1String("Sheet"));
            if (!sheet && shown.value(QStringLiteral("scope")).toString() == QLatin1String("window"))
                break;
            command(run, QStringLiteral("key Escape"));
            QTest::qWait(300);
        }
        if (editorButtons().isEmpty() && !ask(run, QStringLiteral("screens")).contains(QLatin1String("AuthScreen")))
            command(run, QStringLiteral("key Escape"));
        QTest::qWait(300);
        alive(run, what + QStringLiteral(" and Escape"));
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("pressed %lld editor buttons", static_cast<long long>(buttons.size()));
}

QTEST_GUILESS_MAIN(UnlockRoadTest)
#include "tst_unlock_road.moc"
