#include "platform/DesktopSettingsLauncher.h"

#include <QProcess>
#include <QStandardPaths>

const QList<DesktopSettingsLauncher::Program> &DesktopSettingsLauncher::programs()
{
    static const QList<Program> known{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("users")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_users")}},
    };
    return known;
}

DesktopSettingsLauncher::DesktopSettingsLauncher(Find find, Start start)
    : m_find(find ? std::move(find) : Find([](const QString &name) { return QStandardPaths::findExecutable(name); })),
      m_start(start ? std::move(start) : Start([](const QString &path, const QStringList &arguments) {
          return QProcess::startDetached(path, arguments);
      }))
{
}

bool DesktopSettingsLauncher::openUserSettings() const
{
    for (const Program &program : programs()) {
        const QString path = m_find(program.name);
        if (!path.isEmpty() && m_start(path, program.arguments))
            return true;
    }
    return false;
}
