#include "core/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnerOnlyFiles {

namespace {

constexpr mode_t kFolderMode = S_IRWXU;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

bool isFolder(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Takes every right of group and others away, and gives the owner none it did not have (a file
// the user made read-only stays so). True when the path now has no right for anyone else.
bool narrow(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    const mode_t mode = info.st_mode & 07777;
    return (mode & 077) == 0 || ::chmod(path.constData(), mode & 0700) == 0;
}

} // namespace

bool makeFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Each missing folder is made with its final mode, so that none is ever open to others.
    QString sofar;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        sofar += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(sofar);
        if (isFolder(native))
            continue;
        if (::mkdir(native.constData(), kFolderMode) != 0 && (errno != EEXIST || !isFolder(native)))
            return false;
    }
    return narrow(QFile::encodeName(absolute));
}

bool makeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: only a file made here gets its mode here; one that was there is narrowed.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return errno == EEXIST && narrow(native);
    ::close(fd);
    return true;
}

bool restrictFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return errno == ENOENT;
    return narrow(native);
}

} // namespace OwnerOnlyFiles
