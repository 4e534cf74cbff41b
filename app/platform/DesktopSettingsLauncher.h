#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Opens the desktop's own settings at the page where fingers are enrolled. Only the fixed
// programs below are started, each with its fixed arguments, found on PATH and started
// directly (no shell).
class DesktopSettingsLauncher {
public:
    struct Program {
        QString name;
        QStringList arguments;
    };
    // The absolute path of a program on PATH, or empty.
    using Find = std::function<QString(const QString &name)>;
    // Starts a program apart from this process; false when it could not be started.
    using Start = std::function<bool(const QString &path, const QStringList &arguments)>;

    // GNOME's users page (fingerprint login), then KDE's.
    static const QList<Program> &programs();

    // The real PATH and process start unless a test gives its own.
    explicit DesktopSettingsLauncher(Find find = {}, Start start = {});

    // True when one of the programs was found and started.
    bool openUserSettings() const;

private:
    Find m_find;
    Start m_start;
};
