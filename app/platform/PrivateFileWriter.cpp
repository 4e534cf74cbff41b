#include "platform/PrivateFileWriter.h"

#include "platform/ShareSheet.h"

#include <QSaveFile>
#include <sys/stat.h>

void PrivateFileWriter::write(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ShareSheetError(("The file could not be created: " + file.errorString()).toStdString());
    // The temporary file becomes the target on commit, so its mode is the file's mode. It is
    // set on the descriptor before any byte is written.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        throw ShareSheetError("The file's permissions could not be set");
    }
    if (file.write(content) != content.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw ShareSheetError(("The file could not be written: " + error).toStdString());
    }
    if (!file.commit())
        throw ShareSheetError(("The file could not be saved: " + file.errorString()).toStdString());
}
