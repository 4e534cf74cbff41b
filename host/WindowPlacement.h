#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

// Where the main window opens: a new window gets its default size and is placed by the window
// manager; a saved frame is restored only when it lies on one of the screens.
namespace WindowPlacement {

// The frame recorded by QWidget::saveGeometry, or none when the data is not such a record.
std::optional<QRect> savedFrame(const QByteArray &saved);
// Whether enough of the frame's top (where the title bar is) lies on one of the screens.
bool isOnScreen(const QRect &frame, const QList<QRect> &screens);
// Applies the saved placement, or only the default size.
void restore(QWidget *window, const QByteArray &saved, QSize defaultSize);

// The record kept in the INI file at the path (empty when there is none).
QByteArray loadRecord(const QString &iniPath);
// Keeps the record there. The folder (0700) and the file (0600) are the owner's only, as all of
// the program's files are. False when it could not be saved.
bool saveRecord(const QString &iniPath, const QByteArray &record);

} // namespace WindowPlacement
