#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QWidget;

// Drives the program's window the way a user does, one command per line on a local socket,
// one reply line per command ("ok …" or "error …"):
//   screens              the object names of the visible screens (widgets named "…Screen")
//   click <target>       a mouse click, through the window system, on the first visible,
//                        enabled widget whose button text, object name, accessible name or
//                        class name is <target>
//   clickat <x> <y>      a mouse click, through the window system, at a point of the screen
//   type <n> <text>      the keys of <text> typed into the n-th visible line edit (from 0)
//   enter <n>            Return pressed in the n-th visible line edit
//   key <name>           a key as a key sequence names it (Escape, Tab, PgUp, Ctrl+N), through
//                        the window system to the active popup, modal window or window
//   hide | show          the main window hidden or shown again
//   activate             the main window raised and given the keyboard focus
//   quit                 the main window closed, which ends the program
//   ping                 "ok" once the event loop comes round to it
//   sync                 "ok" once the events the window system has sent so far are delivered
//   targets              JSON: what a user can reach now (the open popup, else the modal
//                        window, else the main window): every visible widget, menu action and
//                        list row with its rectangle in screen coordinates, and the class names
//                        of the screens, sheets, pages and windows shown
//   at <x> <y>          JSON: the widget a click at that point of the screen would reach (and
//                        the menu action there), then each of its parents up to its window
//   file <open> <save>   the shown file dialog accepts <open> (an open dialog) or <save>
//   rows                 JSON: the texts of the rows of the shown lists of the main window
//   objects [n]          JSON: the live QObjects and the n most numerous classes (ObjectCensus)
//   heap                 JSON: the allocator's arenas and bytes in use and free
//   trim                 the allocator's free memory handed back to the system
// Commands run from the event loop, never inside the socket's signal.
class WindowDriver : public QObject {
    Q_OBJECT

public:
    explicit WindowDriver(QObject *parent = nullptr);
    bool listen(const QString &path);

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);
    QString run(const QString &line);

    static QWidget *mainWindow();
    static QList<QWidget *> visibleWidgets();
    static QWidget *findTarget(const QString &target);
    static QWidget *lineEdit(int index);
    static void click(QWidget *widget);
    static void typeText(QWidget *widget, const QString &text);
    static void pressReturn(QWidget *widget);
    static QString pressKey(const QString &name);
    static QString targets();
    static QString widgetsAt(const QPoint &global);
    static QString answerFileDialog(const QString &openPath, const QString &savePath);
    static QString rows();

    QLocalServer *m_server;
};
