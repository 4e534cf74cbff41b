#include "SoakInput.h"

#include <QProcess>

bool SoakInput::xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool SoakInput::click(QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool SoakInput::wheel(QPoint at, Wheel direction, int notches)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(notches),
                    direction == Wheel::up ? QStringLiteral("4") : QStringLiteral("5")});
}

bool SoakInput::key(const QString &name)
{
    return xdotool({QStringLiteral("key"), name});
}

bool SoakInput::type(const QString &text)
{
    return xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("8"), QStringLiteral("--"), text});
}
