#pragma once

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <cstdio>
#include <ctime>

// Ends the program at the first paint of the widget with the given object name, printing the
// moment of that paint (the system-wide monotonic clock, so that the benchmark can compare it
// with when it started the program), the processor time the process (all its threads) had
// used by then, and the process's peak resident memory (kB). The time
// taken to shut down afterwards is not part of start-up.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QString objectName) : m_name(std::move(objectName)) { qApp->installEventFilter(this); }

    static long peakKb()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return 0;
    }

    // Prints the moment of now, the processor time used so far and the peak memory, as the
    // benchmark reads them.
    static void report()
    {
        timespec now{}, used{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        std::printf("frame_ns=%lld\ncpu_ns=%lld\npeak_kb=%ld\n",
                    static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                    static_cast<long long>(used.tv_sec) * 1'000'000'000LL + used.tv_nsec, peakKb());
        std::fflush(stdout);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->objectName() == m_name) {
            m_done = true;
            report();
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_name;
    bool m_done = false;
};
