#pragma once

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <cstdio>

// Ends the program at the first paint of the widget with the given object name, printing the
// process's peak resident memory (kB) for the benchmark that started it.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->objectName() == m_name) {
            m_done = true;
            std::printf("peak_kb=%ld\n", peakKb());
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_name;
    bool m_done = false;
};
