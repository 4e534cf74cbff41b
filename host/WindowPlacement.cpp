#include "WindowPlacement.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QRect> WindowPlacement::savedFrame(const QByteArray &saved)
{
    // The record starts with a magic number, its version and the frame geometry.
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || !frame.isValid())
        return std::nullopt;
    return frame;
}

bool WindowPlacement::isOnScreen(const QRect &frame, const QList<QRect> &screens)
{
    // The strip where the title bar is must be reachable with the pointer.
    const QRect top(frame.left(), frame.top(), frame.width(), qMin(frame.height(), 32));
    for (const QRect &screen : screens) {
        const QRect shared = screen.intersected(top);
        if (shared.width() >= qMin(100, top.width()) && shared.height() > 0)
            return true;
    }
    return false;
}

void WindowPlacement::restore(QWidget *window, const QByteArray &saved, QSize defaultSize)
{
    // Only a size: asking for a position (even 0,0) makes it a user-specified one, and window
    // managers then put the frame, title bar and all, where the client area should be.
    window->resize(defaultSize);
    const std::optional<QRect> frame = savedFrame(saved);
    if (!frame)
        return;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    if (isOnScreen(*frame, screens)) {
        window->restoreGeometry(saved);
        return;
    }
    // Saved on a screen that is gone: its size still holds, its position does not.
    QSize size = frame->size();
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        size = size.boundedTo(primary->availableGeometry().size());
    window->resize(size.expandedTo(window->minimumSize()));
}

namespace {

constexpr auto kGeometryKey = "window/geometry";

// The folder and its missing parents owner-only (0700).
bool makeOwnerOnlyFolder(const QString &path)
{
    QString sofar;
    for (const QString &part : QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(u'/', Qt::SkipEmptyParts)) {
        sofar += QLatin1Char('/') + part;
        if (QFileInfo(sofar).isDir())
            continue;
        if (::mkdir(QFile::encodeName(sofar).constData(), S_IRWXU) != 0 && !QFileInfo(sofar).isDir())
            return false;
    }
    return ::chmod(QFile::encodeName(path).constData(), S_IRWXU) == 0;
}

// The file there and owner-only (0600) before QSettings writes it: its atomic save keeps the
// mode of the file it replaces.
bool makeOwnerOnlyFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const bool restricted = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return restricted;
}

} // namespace

QByteArray WindowPlacement::loadRecord(const QString &iniPath)
{
    return QSettings(iniPath, QSettings::IniFormat).value(QLatin1String(kGeometryKey)).toByteArray();
}

bool WindowPlacement::saveRecord(const QString &iniPath, const QByteArray &record)
{
    if (!makeOwnerOnlyFolder(QFileInfo(iniPath).absolutePath()) || !makeOwnerOnlyFile(iniPath))
        return false;
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(QLatin1String(kGeometryKey), record);
    settings.sync();
    return settings.status() == QSettings::NoError &&
           ::chmod(QFile::encodeName(iniPath).constData(), S_IRUSR | S_IWUSR) == 0;
}
