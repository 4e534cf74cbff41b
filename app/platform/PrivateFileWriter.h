#pragma once

#include <QByteArray>
#include <QString>

// Writes a file atomically (QSaveFile) that only its owner can read or write (mode 0600), also
// while it is being written. Throws ShareSheetError naming the path's failure.
class PrivateFileWriter {
public:
    static void write(const QString &path, const QByteArray &content);
};
