#include "WindowDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

WindowDriver::WindowDriver(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &WindowDriver::onConnection);
}

bool WindowDriver::listen(const QString &path)
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    return m_server->listen(path);
}

void WindowDriver::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void WindowDriver::onReadable(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        QPointer<QLocalSocket> guard(socket);
        // Input handlers may start coroutines or nested work; they get a clean event loop.
        QTimer::singleShot(0, this, [this, guard, line] {
            const QString reply = run(line);
            if (guard) {
                guard->write(reply.toUtf8() + '\n');
                guard->flush();
            }
        });
    }
}

QString WindowDriver::run(const QString &line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("screens")) {
        QStringList names;
        for (QWidget *widget : visibleWidgets()) {
            if (widget->objectName().endsWith(QLatin1String("Screen")))
                names << widget->objectName();
        }
        return QStringLiteral("ok ") + names.join(QLatin1Char(','));
    }
    if (command == QLatin1String("click")) {
        QWidget *target = findTarget(rest);
        if (!target)
            return QStringLiteral("error no visible widget ") + rest;
        click(target);
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("type") || command == QLatin1String("enter")) {
        bool valid = false;
        const int index = rest.section(QLatin1Char(' '), 0, 0).toInt(&valid);
        QWidget *edit = valid ? lineEdit(index) : nullptr;
        if (!edit)
            return QStringLiteral("error no line edit ") + rest;
        if (command == QLatin1String("type"))
            typeText(edit, rest.section(QLatin1Char(' '), 1));
        else
            pressReturn(edit);
        return QStringLiteral("ok");
    }
    QWidget *window = mainWindow();
    if (!window)
        return QStringLiteral("error no main window");
    if (command == QLatin1String("hide")) {
        window->hide();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("show")) {
        window->show();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("quit")) {
        QTimer::singleShot(0, window, [window] { window->close(); });
        return QStringLiteral("ok");
    }
    return QStringLiteral("error unknown command ") + command;
}

QWidget *WindowDriver::mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

QList<QWidget *> WindowDriver::visibleWidgets()
{
    QList<QWidget *> found;
    QWidget *window = mainWindow();
    if (!window || !window->isVisible())
        return found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisible())
            found << widget;
    }
    return found;
}

QWidget *WindowDriver::findTarget(const QString &target)
{
    for (QWidget *widget : visibleWidgets()) {
        if (!widget->isEnabled())
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        if ((button && button->text() == target) || widget->objectName() == target ||
            QLatin1String(widget->metaObject()->className()) == target)
            return widget;
    }
    return nullptr;
}

QWidget *WindowDriver::lineEdit(int index)
{
    int seen = 0;
    for (QWidget *widget : visibleWidgets()) {
        if (qobject_cast<QLineEdit *>(widget) && widget->isEnabled() && seen++ == index)
            return widget;
    }
    return nullptr;
}

void WindowDriver::click(QWidget *widget)
{
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void WindowDriver::typeText(QWidget *widget, const QString &text)
{
    widget->setFocus(Qt::OtherFocusReason);
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &release);
    }
}

void WindowDriver::pressReturn(QWidget *widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &release);
}
