#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QWidget;

// Drives the program's window the way a user does, one command per line on a local socket,
// one reply line per command ("ok …" or "error …"):
//   screens              the object names of the visible screens (widgets named "…Screen")
//   click <target>       a mouse click on the first visible, enabled widget whose button text,
//                        object name or class name is <target>
//   type <n> <text>      the keys of <text> typed into the n-th visible line edit (from 0)
//   enter <n>            Return pressed in the n-th visible line edit
//   hide | show          the main window hidden or shown again
//   quit                 the main window closed, which ends the program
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

    QLocalServer *m_server;
};
