#include "SoakProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

namespace {

// Lets the socket and the process report while waiting for a condition.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

SoakProgram::SoakProgram(Setup setup) : m_setup(std::move(setup))
{
}

SoakProgram::~SoakProgram()
{
    kill();
}

bool SoakProgram::start(const QString &name, QString *why)
{
    m_socketPath = m_setup.sandbox + QStringLiteral("/runtime/soak-driver-") + name;
    m_log = m_setup.sandbox + QStringLiteral("/logs/program-") + name + QStringLiteral(".log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), m_setup.pluginDir);
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("drennvalewindowdriver:") + m_socketPath);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_log, QIODevice::Append);
    m_process.start(m_setup.program, {});
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("the program did not start: ") + m_process.errorString();
        return false;
    }
    const bool connected = waitUntil(
        [&] {
            if (m_process.state() != QProcess::Running)
                return true;
            m_socket.abort();
            m_socket.connectToServer(m_socketPath);
            return m_socket.waitForConnected(200);
        },
        120000);
    if (!connected || m_socket.state() != QLocalSocket::ConnectedState) {
        *why = running() ? QStringLiteral("the window driver did not answer within 120 s")
                         : QStringLiteral("the program ended before its window came up (") + status() + ')';
        return false;
    }
    return true;
}

std::optional<QString> SoakProgram::ask(const QString &command, int timeoutMs)
{
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return std::nullopt;
    const auto lineOrEnd = [&] { return m_socket.canReadLine() || m_socket.state() != QLocalSocket::ConnectedState; };
    // The answers to questions that timed out come first, in order: they are not this one's.
    while (m_unanswered > 0) {
        if (!waitUntil(lineOrEnd, timeoutMs) || !m_socket.canReadLine())
            return std::nullopt;
        (void)m_socket.readLine();
        --m_unanswered;
    }
    m_socket.write(command.toUtf8() + '\n');
    m_socket.flush();
    ++m_unanswered;
    if (!waitUntil(lineOrEnd, timeoutMs) || !m_socket.canReadLine())
        return std::nullopt;
    --m_unanswered;
    return QString::fromUtf8(m_socket.readLine()).trimmed();
}

std::optional<QString> SoakProgram::okReply(const QString &command, int timeoutMs)
{
    const std::optional<QString> reply = ask(command, timeoutMs);
    if (!reply || !reply->startsWith(QLatin1String("ok")))
        return std::nullopt;
    return reply->mid(3);
}

std::optional<QJsonObject> SoakProgram::targets()
{
    const std::optional<QString> reply = okReply(QStringLiteral("targets"));
    if (!reply)
        return std::nullopt;
    return QJsonDocument::fromJson(reply->toUtf8()).object();
}

bool SoakProgram::waitForScreen(const QString &screen, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const std::optional<QString> screens = okReply(QStringLiteral("screens"));
        if (!screens)
            return false;
        if (screens->split(QLatin1Char(',')).contains(screen))
            return true;
        waitUntil([] { return false; }, 200);
    }
    return false;
}

bool SoakProgram::running() const
{
    return m_process.state() == QProcess::Running;
}

QString SoakProgram::status() const
{
    if (running())
        return QStringLiteral("running");
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    return QStringLiteral("ended with status %1").arg(m_process.exitCode());
}

bool SoakProgram::quit(QString *why)
{
    if (!okReply(QStringLiteral("quit"))) {
        *why = QStringLiteral("the program did not take the quit command (%1)").arg(status());
        return false;
    }
    if (!waitUntil([&] { return !running(); }, 60000)) {
        *why = QStringLiteral("the program did not end within 60 s of its window closing");
        return false;
    }
    m_socket.abort();
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        *why = QStringLiteral("the program ") + status() + QStringLiteral(" when its window closed");
        return false;
    }
    return true;
}

QString SoakProgram::uiThreadStack()
{
    if (!running())
        return QString();
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
              {QStringLiteral("-p"), QString::number(m_process.processId()), QStringLiteral("-batch"),
               QStringLiteral("-ex"), QStringLiteral("thread 1"), QStringLiteral("-ex"), QStringLiteral("bt 60")});
    if (!gdb.waitForFinished(60000))
        return QStringLiteral("(gdb did not finish)");
    QStringList frames;
    for (const QString &line : QString::fromUtf8(gdb.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            frames << line;
    }
    return frames.join(QLatin1Char('\n'));
}

qint64 SoakProgram::answersWithin(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    if (!ask(QStringLiteral("ping"), timeoutMs))
        return -1;
    return waited.elapsed();
}

void SoakProgram::kill()
{
    m_socket.abort();
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}
