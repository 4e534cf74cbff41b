#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <optional>

// One start of the program under soak, driven through the test window-driver plug-in: its
// process, its socket and a log file of its own in the sandbox.
class SoakProgram {
public:
    struct Setup {
        QString program;   // the program's file
        QString pluginDir; // the folder holding plugins/generic/ with the driver
        QString sandbox;   // sockets and logs go here
    };

    explicit SoakProgram(Setup setup);
    ~SoakProgram();

    // Starts the program and waits until its driver answers; false (and why) otherwise.
    bool start(const QString &name, QString *why);
    // The driver's reply, or none when it gave none within the time (a busy UI thread) or the
    // program ended.
    std::optional<QString> ask(const QString &command, int timeoutMs = 5000);
    // ask() whose reply must start with "ok"; the rest of the reply.
    std::optional<QString> okReply(const QString &command, int timeoutMs = 5000);
    std::optional<QJsonObject> targets();
    // Waits until the screen of this object name shows; the driver must keep answering.
    bool waitForScreen(const QString &screen, int timeoutMs);
    bool running() const;
    // Closes the window and waits for the end; true when the program ended normally with 0.
    bool quit(QString *why);
    void kill();
    // The UI thread's stack, from gdb, for a hang's report.
    QString uiThreadStack();
    // After a missed answer: how long the driver takes to answer the missed questions and a
    // ping, or -1.
    qint64 answersWithin(int timeoutMs);
    QString logFile() const { return m_log; }
    QString status() const;

private:
    Setup m_setup;
    QProcess m_process;
    QLocalSocket m_socket;
    QString m_socketPath;
    QString m_log;
    int m_unanswered = 0;
};
