/*
 * Checks which settings program DesktopSettingsLauncher starts for the user settings page. The
 * table-driven test injects two functions: one turns a program name into a path, and one starts a
 * path with arguments. Every name looked up and every start attempted is recorded, so the order of
 * attempts and the fallback after a failed start can be compared exactly. The last test gives the
 * default constructor a PATH that holds only a temporary folder. That folder has a shell script
 * that writes its arguments to a file, so the real lookup and start run without any desktop.
 */
#include "platform/DesktopSettingsLauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Which settings program opens the fingerprint page: the fixed programs in their order, with
// their fixed arguments, only when found on PATH. No real desktop program is ever started.
class DesktopSettingsLauncherTest : public QObject {
    Q_OBJECT

private slots:
    void startsTheFirstProgramFound_data();
    void startsTheFirstProgramFound();
    void aProgramOnPathIsStartedWithoutAShell();
};

void DesktopSettingsLauncherTest::startsTheFirstProgramFound_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("failing"); // found but cannot be started
    QTest::addColumn<QStringList>("started"); // "path arguments", in the order tried
    QTest::addColumn<bool>("opened");
    QTest::newRow("GNOME") << QStringList{"gnome-control-center", "systemsettings"} << QStringList()
                           << QStringList{"/usr/bin/gnome-control-center users"} << true;
    QTest::newRow("KDE only") << QStringList{"systemsettings"} << QStringList()
                              << QStringList{"/usr/bin/systemsettings kcm_users"} << true;
    QTest::newRow("GNOME fails to start, KDE starts")
        << QStringList{"gnome-control-center", "systemsettings"} << QStringList{"gnome-control-center"}
        << QStringList{"/usr/bin/gnome-control-center users", "/usr/bin/systemsettings kcm_users"} << true;
    QTest::newRow("none installed") << QStringList() << QStringList() << QStringList() << false;
    QTest::newRow("the only one fails") << QStringList{"gnome-control-center"} << QStringList{"gnome-control-center"}
                                        << QStringList{"/usr/bin/gnome-control-center users"} << false;
}

void DesktopSettingsLauncherTest::startsTheFirstProgramFound()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, started);
    QFETCH(bool, opened);
    QStringList asked;
    QStringList tried;
    DesktopSettingsLauncher launcher(
        [&](const QString &name) {
            asked << name;
            // The lookup fake resolves a name in the row's installed list to /usr/bin/<name>, and
            // any other name to an empty QString.
            return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        },
        [&](const QString &path, const QStringList &arguments) {
            tried << path + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            // The start fake records "path arguments" and fails when the last segment of the path
            // is in the failing list. For example, "/usr/bin/gnome-control-center" gives
            // "gnome-control-center", so that row's first start fails.
            return !failing.contains(path.section(QLatin1Char('/'), -1));
        });
    QCOMPARE(launcher.openUserSettings(), opened);
    // Comparing the whole list checks the order of attempts, and that nothing is tried after a
    // start that succeeded.
    QCOMPARE(tried, started);
    // Only the fixed names are ever looked up.
    for (const QString &name : asked)
        QVERIFY(name == QLatin1String("gnome-control-center") || name == QLatin1String("systemsettings"));
}

void DesktopSettingsLauncherTest::aProgramOnPathIsStartedWithoutAShell()
{
    // A stand-in for the settings program on a PATH of this test's own: it writes down its
    // arguments.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("arguments"));
    QFile program(dir.filePath(QStringLiteral("gnome-control-center")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nprintf '%s' \"$*\" > '" + QFile::encodeName(marker) + "'\n");
    program.close();
    QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Only the temporary folder is on PATH, so the lookup can find no other gnome-control-center
    // and no systemsettings at all.
    qputenv("PATH", QFile::encodeName(dir.path()));
    const bool opened = DesktopSettingsLauncher().openUserSettings();
    // PATH is restored before any check can end the test early, so the later code in this process
    // sees the original value.
    qputenv("PATH", path);
    QVERIFY(opened);
    // The script runs in its own process, so the check polls until the marker file has content
    // rather than reading it at once.
    QTRY_VERIFY(QFileInfo(marker).size() > 0);
    QFile written(marker);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The expected content is exactly one word with no quoting added. This shows the argument
    // reached the program as it was given.
    QCOMPARE(written.readAll(), QByteArray("users"));
}

QTEST_GUILESS_MAIN(DesktopSettingsLauncherTest)
#include "tst_desktop_settings_launcher.moc"
