#include "ProcessHardening.h"

#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

// A crash of the program must leave no core file holding the vault's secrets.
class ProcessHardeningTest : public QObject {
    Q_OBJECT

private slots:
    void coreDumpsAreOffAndStayOff();
    void aCrashWritesNoCoreFile();
};

void ProcessHardeningTest::coreDumpsAreOffAndStayOff()
{
    const rlimit generous{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &generous); // as a shell with `ulimit -c unlimited` would start it
    QVERIFY(disableCoreDumps());
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    QCOMPARE(getrlimit(RLIMIT_CORE, &core), 0);
    QCOMPARE(core.rlim_cur, rlim_t(0));
    QCOMPARE(core.rlim_max, rlim_t(0));
    // The hard limit is gone for good: nothing started later can raise it (without privileges).
    if (geteuid() != 0)
        QVERIFY(setrlimit(RLIMIT_CORE, &generous) != 0);
}

void ProcessHardeningTest::aCrashWritesNoCoreFile()
{
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        disableCoreDumps();
        // The kernel's own end of a crash, not a handler's (the sanitizers install one).
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QVERIFY(!WCOREDUMP(status));
}

QTEST_GUILESS_MAIN(ProcessHardeningTest)
#include "process_hardening.moc"
