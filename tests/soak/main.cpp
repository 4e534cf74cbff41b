/*
 * Parses the options, writes the backup file into the sandbox, then runs two SoakProgram instances
 * one after the other over the same Setup, so the second sees the vault the first left behind. The
 * first is driven through setUp and SoakWalk::walk; the second only through lock-screen commands.
 * After each quit the sandbox's logs folder is scanned for sanitizer reports. One QString, why,
 * collects the reason of whichever step fails, and fail turns it into exit code 1; a usage error
 * exits with 2 and a pass with 0.
 */
#include "SoakProgram.h"
#include "SoakVault.h"
#include "SoakWalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cstdio>

// The soak's runner: sets up a vault through the program's window, walks the window at random
// from a seed for the given minutes, then restarts the program and finds every item it began
// with. scripts/soak starts it inside the sandbox it prepares (X server, window manager, D-Bus
// session, keyring, no network).
namespace {

// The command-line settings; parse fills them and refuses the run unless all four paths are set
// and minutes is above zero.
struct RunnerOptions {
    QString program;
    QString pluginDir;
    QString sandbox;
    QString sourceDir;
    double minutes = 3;
    std::uint64_t seed = 1;
};

// Each line is flushed at once, so stdio does not hold it in its buffer when stdout is a pipe, and
// it keeps its place among the program's own output.
void say(const QString &line)
{
    std::printf("soak: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Prints the reason and, when a program is given, where its output was logged. Returns exit code 1
// so callers can return it straight from main.
int fail(const QString &why, const SoakProgram *program = nullptr)
{
    say(QStringLiteral("FAILED: ") + why);
    if (program)
        say(QStringLiteral("the program's output: ") + program->logFile());
    return 1;
}

// Keeps the event loop turning for about ms milliseconds instead of blocking. Events are processed
// for up to 20 ms at a time with a 5 ms sleep in between, so work queued on this thread is still
// handled during the pause.
void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The words of the last step of an item's deletion, in every language of the program.
QStringList deleteLabels(const QString &sourceDir)
{
    QStringList labels;
    const QDir folder(sourceDir + QStringLiteral("/app/l10n/messages"));
    // Every catalogue in the source tree is read. A file that cannot be opened, is not a JSON
    // object, or has no non-empty delete entry adds nothing.
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object();
        const QString label = messages.value(QStringLiteral("delete")).toString();
        if (!label.isEmpty())
            labels << label;
    }
    return labels;
}

// The sanitizer reports written so far (ASAN_OPTIONS and UBSAN_OPTIONS log into the sandbox).
QStringList sanitizerReports(const QString &sandbox)
{
    QStringList reports;
    const QDir logs(sandbox + QStringLiteral("/logs"));
    // Any file named sanitizer.* counts, whatever it holds; main fails the run when this list is
    // not empty.
    for (const QString &name : logs.entryList({QStringLiteral("sanitizer.*")}, QDir::Files))
        reports << logs.filePath(name);
    return reports;
}

// What shows now, for a failure's message: the scope of the reachable widgets and the views.
QString shownNow(SoakProgram &program)
{
    // targets() gives nothing when the program does not answer, and then the program's status is
    // shown in its place.
    const std::optional<QJsonObject> targets = program.targets();
    if (!targets)
        return QStringLiteral("no answer (") + program.status() + ')';
    QStringList views;
    for (const QJsonValue &view : targets->value(QStringLiteral("views")).toArray())
        views << view.toString();
    // removeDuplicates keeps the first of each view name, so views a, b, a print once as a, b.
    views.removeDuplicates();
    return targets->value(QStringLiteral("scope")).toString() + QStringLiteral(": ") + views.join(QStringLiteral(", "));
}

// Polls condition until it holds or timeoutMs passes, but each round also checks that the program
// answers a ping within SoakWalk::kHangLimitMs. A program that does not answer ends the wait at
// once with false instead of letting the whole timeout run out. Each round waits 200 ms, so a
// condition is tried at most about five times a second.
bool waitFor(SoakProgram &program, const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition())
            return true;
        if (!program.ask(QStringLiteral("ping"), SoakWalk::kHangLimitMs))
            return false;
        wait(200);
    }
    return false;
}

// A new vault under the master password, then the set-up items imported from the backup file
// with the mouse, as a user does.
bool setUp(SoakProgram &program, SoakWalk &walk, const SoakWalk::Paths &paths, QString *why)
{
    const QString master = QString::fromLatin1(SoakVault::kMasterPassword);
    // Sends one command and waits up to 15 s for an ok reply. On failure the reason keeps only the
    // first two words of the line: type 0 followed by the password becomes type 0: no (status), so
    // the password is not printed.
    const auto command = [&](const QString &line) {
        if (program.okReply(line, 15000))
            return true;
        *why = line.section(QLatin1Char(' '), 0, 1) + QStringLiteral(": no") + QStringLiteral(" (") + program.status() +
               ')';
        return false;
    };
    // The first start must land on onboarding, which is skipped to reach the password set-up; the
    // first start and the key set-up get the longest limits, 120 s and 180 s.
    if (!program.waitForScreen(QStringLiteral("OnboardingScreen"), 120000)) {
        *why = QStringLiteral("the first start showed no onboarding (") + program.status() + ')';
        return false;
    }
    if (!command(QStringLiteral("activate")) || !command(QStringLiteral("click Skip")))
        return false;
    if (!program.waitForScreen(QStringLiteral("AuthScreen"), 60000)) {
        *why = QStringLiteral("no set-up screen");
        return false;
    }
    // The master password is typed into input 0 and input 1 and then entered from input 1. Any
    // refused command stops the set-up with command's reason.
    if (!command(QStringLiteral("type 0 ") + master) || !command(QStringLiteral("type 1 ") + master) ||
        !command(QStringLiteral("enter 1")))
        return false;
    if (!program.waitForScreen(QStringLiteral("RecoveryKeyDisplayScreen"), 180000)) {
        *why = QStringLiteral("the set-up did not reach the recovery key (") + program.status() + ')';
        return false;
    }
    if (!command(QStringLiteral("click RecoveryKeyCard")) || !command(QStringLiteral("click I HAVE SAVED IT SECURELY")))
        return false;
    // The confirm button is clicked again on every round until the program replies ok, for up to
    // 20 s, so one refused click does not end the set-up.
    if (!waitFor(
            program, [&] { return program.okReply(QStringLiteral("click I saved it, continue")).has_value(); },
            20000)) {
        *why = QStringLiteral("the recovery key could not be confirmed");
        return false;
    }
    if (!program.waitForScreen(QStringLiteral("MainScreen"), 60000)) {
        *why = QStringLiteral("the set-up did not reach the main screen");
        return false;
    }
    wait(1000);
    // The tab's button is pressed again until the row shows: the first press may come before
    // the window manager has placed the window.
    int presses = 0;
    // Tries to click target. When it is not there, rounds 0, 3, 6 and so on click the tab and the
    // others scroll down, so the list is scrolled twice between presses of its tab. presses is
    // shared by every call, and each failed click leaves its reason in why.
    const auto reach = [&](const QString &tab, const QString &target) {
        return waitFor(
            program,
            [&] {
                if (walk.clickTarget(target, why))
                    return true;
                // The tab first, then further down its list.
                if (presses++ % 3 == 0)
                    (void)walk.clickTarget(tab, why);
                else
                    (void)walk.scrollTowards(SoakInput::Wheel::down);
                wait(1000);
                return false;
            },
            90000);
    };
    // When the row is never reached, the reason from the last click in why gets what is shown
    // appended.
    if (!reach(QStringLiteral("Settings"), QStringLiteral("Import Vault"))) {
        *why += QStringLiteral("; shown: ") + shownNow(program);
        return false;
    }
    // A file dialog among the reported views is the sign that the click on Import Vault started
    // the import.
    const auto fileDialogShown = [&] {
        const std::optional<QJsonObject> targets = program.targets();
        return targets && targets->value(QStringLiteral("views")).toArray().contains(QStringLiteral("QFileDialog"));
    };
    if (!waitFor(program, fileDialogShown, 60000)) {
        *why = QStringLiteral("Import Vault opened no file dialog; shown: ") + shownNow(program);
        return false;
    }
    // The file command names the backup to import and, after it, savedFile; both paths come from
    // main's Paths.
    if (!command(QStringLiteral("file ") + paths.backupFile + QLatin1Char(' ') + paths.savedFile))
        return false;
    const auto passwordPageShown = [&] {
        const std::optional<QJsonObject> targets = program.targets();
        return targets &&
               targets->value(QStringLiteral("views")).toArray().contains(QStringLiteral("PasswordInputPage"));
    };
    if (!waitFor(program, passwordPageShown, 60000)) {
        *why = QStringLiteral("the import asked for no password; shown: ") + shownNow(program);
        return false;
    }
    // kFilePassword, not the master password, answers the import's prompt.
    if (!command(QStringLiteral("type 0 ") + QString::fromLatin1(SoakVault::kFilePassword)) ||
        !command(QStringLiteral("enter 0")))
        return false;
    wait(1000);
    // The Vault tab is clicked, with retries for up to 60 s, to bring back the item list; on
    // failure why holds the last click's reason.
    if (!waitFor(
            program, [&] { return walk.clickTarget(QStringLiteral("Vault"), why); }, 60000))
        return false;
    // Asks for the shown rows as a JSON array of titles. A reply that is not an array parses as
    // empty and counts as not yet imported. Every title of SoakVault::titles() must appear; extra
    // rows are allowed.
    const auto imported = [&] {
        const std::optional<QString> rows = program.okReply(QStringLiteral("rows"));
        if (!rows)
            return false;
        const QJsonArray shown = QJsonDocument::fromJson(rows->toUtf8()).array();
        for (const QString &title : SoakVault::titles()) {
            if (!shown.contains(title))
                return false;
        }
        return true;
    };
    if (!waitFor(program, imported, 120000)) {
        *why = QStringLiteral("the imported items did not show in the vault list; shown: ") + shownNow(program);
        return false;
    }
    return true;
}

// Reads name-value pairs from argument 1 on, and an unknown name refuses the whole line. Numbers
// that do not parse become 0, so --minutes abc fails the minutes > 0 check.
bool parse(const QStringList &arguments, RunnerOptions *options)
{
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments[i];
        const QString &value = arguments[i + 1];
        if (name == QLatin1String("--program"))
            options->program = value;
        else if (name == QLatin1String("--plugins"))
            options->pluginDir = value;
        else if (name == QLatin1String("--sandbox"))
            options->sandbox = value;
        else if (name == QLatin1String("--source"))
            options->sourceDir = value;
        else if (name == QLatin1String("--minutes"))
            options->minutes = value.toDouble();
        else if (name == QLatin1String("--seed"))
            options->seed = value.toULongLong();
        else
            return false;
    }
    return !options->program.isEmpty() && !options->pluginDir.isEmpty() && !options->sandbox.isEmpty() &&
           !options->sourceDir.isEmpty() && options->minutes > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The program's names: its settings file and data folder are found under them.
    QCoreApplication::setApplicationName(QStringLiteral("drennvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("drennvale"));
    RunnerOptions options;
    if (!parse(QCoreApplication::arguments(), &options)) {
        std::fprintf(stderr, "usage: drennvale-soak --program FILE --plugins DIR --sandbox DIR --source DIR "
                             "--minutes N --seed N\n");
        return 2;
    }
    say(QStringLiteral("seed %1, %2 minutes").arg(options.seed).arg(options.minutes));
    // files holds the backup and the saved copy. logs holds the walk log and the sanitizer reports
    // that sanitizerReports looks for.
    QDir(options.sandbox).mkpath(QStringLiteral("files"));
    QDir(options.sandbox).mkpath(QStringLiteral("logs"));
    // Paths is filled in order: the backup to import, the second file handed to the import dialog,
    // and the walk's log.
    const SoakWalk::Paths paths{options.sandbox + QStringLiteral("/files/drennvale_backup.json"),
                                options.sandbox + QStringLiteral("/files/saved_backup.json"),
                                options.sandbox + QStringLiteral("/logs/walk.log")};
    // The backup must exist before the first start because setUp imports it through the file
    // dialog.
    if (!SoakVault::writeBackupFile(paths.backupFile))
        return fail(QStringLiteral("the backup file could not be written"));
    const SoakProgram::Setup setup{options.program, options.pluginDir, options.sandbox};
    QElapsedTimer clock;
    clock.start();

    // The walk is bound to first before it starts, and it gets the delete labels from every
    // catalogue of the source tree.
    SoakProgram first(setup);
    SoakWalk walk(first, options.seed, paths, deleteLabels(options.sourceDir));
    QString why;
    if (!first.start(QStringLiteral("first"), &why))
        return fail(why, &first);
    if (!setUp(first, walk, paths, &why))
        return fail(QStringLiteral("set-up: ") + why, &first);
    say(QStringLiteral("set up %1 items in %2 s; walking").arg(SoakVault::ids().size()).arg(clock.elapsed() / 1000));
    // minutes becomes milliseconds: 1.5 minutes gives 90000, and any fraction of a millisecond is
    // cut off by the conversion.
    const bool walked = walk.walk(qint64(options.minutes * 60000), &why);

    // The event tallies and the screens reached are printed before walked is checked, so a failed
    // walk still reports how far it got.
    int total = 0;
    QStringList events;
    for (auto it = walk.events().begin(); it != walk.events().end(); ++it) {
        total += it.value();
        events << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    }
    // Sorted so the same set of screens always prints the same way, whatever order the walk
    // reached them in.
    QStringList screens(walk.screensReached().begin(), walk.screensReached().end());
    screens.sort();
    say(QStringLiteral("seed %1: %2 events: %3").arg(options.seed).arg(total).arg(events.join(QStringLiteral(", "))));
    say(QStringLiteral("screens reached (%1): %2").arg(screens.size()).arg(screens.join(QStringLiteral(", "))));
    if (!walked)
        return fail(why, &first);
    // The first program must quit before the restart, and the sanitizer logs are read only after
    // it has done so.
    if (!first.quit(&why))
        return fail(why, &first);
    if (const QStringList reports = sanitizerReports(options.sandbox); !reports.isEmpty())
        return fail(QStringLiteral("sanitizer reports: ") + reports.join(QLatin1Char(' ')), &first);

    // A restart: the vault opens again with the master password and keeps every item.
    SoakProgram second(setup);
    // The same Setup points at the same sandbox, so the second start finds the vault the first one
    // created and must show the lock screen, not onboarding.
    if (!second.start(QStringLiteral("second"), &why))
        return fail(QStringLiteral("restart: ") + why, &second);
    if (!second.waitForScreen(QStringLiteral("AuthScreen"), 120000))
        return fail(QStringLiteral("the restart showed no lock screen (") + second.status() + ')', &second);
    if (!second.okReply(QStringLiteral("type 0 ") + QString::fromLatin1(SoakVault::kMasterPassword), 15000) ||
        !second.okReply(QStringLiteral("enter 0"), 15000) ||
        !second.waitForScreen(QStringLiteral("MainScreen"), 120000))
        return fail(QStringLiteral("the restart did not unlock (") + second.status() + ')', &second);
    // The unlocked program stays on the main screen for 3 s before it is asked to quit.
    wait(3000);
    if (!second.quit(&why))
        return fail(QStringLiteral("restart: ") + why, &second);
    // A report here comes from the second run; any report from the first run already ended the run
    // before the restart.
    if (const QStringList reports = sanitizerReports(options.sandbox); !reports.isEmpty())
        return fail(QStringLiteral("sanitizer reports: ") + reports.join(QLatin1Char(' ')), &second);
    QString error;
    // error is set when the check itself could not run, and it is reported ahead of any lost
    // items. Only when both are empty has every item been kept.
    const QStringList missing = SoakVault::missingItems(&error);
    if (!error.isEmpty())
        return fail(error);
    if (!missing.isEmpty())
        return fail(QStringLiteral("items lost: ") + missing.join(QStringLiteral(", ")));
    say(QStringLiteral("passed: seed %1, %2 events, %3 screens, all %4 items kept, %5 s")
            .arg(options.seed)
            .arg(total)
            .arg(screens.size())
            .arg(SoakVault::ids().size())
            .arg(clock.elapsed() / 1000));
    return 0;
}
