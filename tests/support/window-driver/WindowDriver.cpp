/*
 * A local-socket command server that drives the Qt widgets of its own process the way a user
 * would. A connection's readable data is split into lines, and each line is queued onto the event
 * loop. When the queued call runs, run() dispatches the command and writes one reply line back,
 * but only if the socket still exists. Input reaches the widgets through QTest's window-system
 * calls when a widget's window has a native handle, and through events sent straight to the widget
 * otherwise. Query commands report what is on screen as compact JSON, in global screen
 * coordinates.
 */
#include "WindowDriver.h"

#include "ObjectCensus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QWindow>

// The server is a QObject child of the driver, so it is deleted with the driver and its sockets go
// with it.
WindowDriver::WindowDriver(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &WindowDriver::onConnection);
}

bool WindowDriver::listen(const QString &path)
{
    // UserAccessOption restricts the socket file to the user who runs this process.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    return m_server->listen(path);
}

void WindowDriver::onConnection()
{
    // One newConnection signal can stand for several waiting clients, so the loop drains every
    // pending connection.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The socket is deleted on disconnect, and the connection made just above goes with it. A
        // reply queued for that socket then finds its guard null.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void WindowDriver::onReadable(QLocalSocket *socket)
{
    // Only complete lines are taken; a partial line stays buffered until a later readyRead
    // completes it.
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        // The socket may disconnect and be deleted before the queued command runs, so the reply
        // checks this guard rather than the raw pointer.
        QPointer<QLocalSocket> guard(socket);
        // Input handlers may start coroutines or nested work; they get a clean event loop.
        QTimer::singleShot(0, this, [this, guard, line] {
            const QString reply = run(line);
            if (guard) {
                // The newline ends the reply. Compact JSON and the messages built here hold no
                // newline of their own, so each reply is exactly one line.
                guard->write(reply.toUtf8() + '\n');
                guard->flush();
            }
        });
    }
}

QString WindowDriver::run(const QString &line)
{
    // The command is the first space-separated word, and rest is everything after the first space,
    // inner spaces kept. For example, "click Save As" gives command "click" and rest "Save As". A
    // line without a space gives an empty rest.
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
    if (command == QLatin1String("ping"))
        return QStringLiteral("ok");
    if (command == QLatin1String("objects"))
        return QStringLiteral("ok ") + ObjectCensus::objects(rest.isEmpty() ? 25 : rest.toInt());
    if (command == QLatin1String("heap"))
        return QStringLiteral("ok ") + ObjectCensus::heap();
    if (command == QLatin1String("trim")) {
        ObjectCensus::trim();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("sync")) {
        // Takes in and delivers what the window system has sent so far (a click a test sent
        // through it may still be on its way) before answering.
        QGuiApplication::sync();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("targets"))
        return QStringLiteral("ok ") + targets();
    if (command == QLatin1String("rows"))
        return QStringLiteral("ok ") + rows();
    if (command == QLatin1String("file"))
        return answerFileDialog(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
    if (command == QLatin1String("clickat")) {
        // Coordinates that are not numbers become 0 through toInt().
        const QPoint global(rest.section(QLatin1Char(' '), 0, 0).toInt(), rest.section(QLatin1Char(' '), 1, 1).toInt());
        // The window that a user sees at the point: an open popup or modal window first.
        QList<QWidget *> windows{QApplication::activePopupWidget(), QApplication::activeModalWidget()};
        // Null entries, from no popup or no modal window, are dropped by the check below. A window
        // listed twice is harmless, because the first match breaks the loop.
        windows += QApplication::topLevelWidgets();
        QWidget *window = nullptr;
        for (QWidget *candidate : std::as_const(windows)) {
            // A top-level widget's geometry is in screen coordinates, so it can be tested against
            // the global point directly.
            if (candidate && candidate->isVisible() && candidate->windowHandle() &&
                candidate->geometry().contains(global)) {
                window = candidate;
                break;
            }
        }
        if (!window)
            return QStringLiteral("error nothing at ") + rest;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(global));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("at"))
        return QStringLiteral("ok ") + widgetsAt(QPoint(rest.section(QLatin1Char(' '), 0, 0).toInt(),
                                                        rest.section(QLatin1Char(' '), 1, 1).toInt()));
    if (command == QLatin1String("key"))
        return pressKey(rest);
    if (command == QLatin1String("click")) {
        QWidget *target = findTarget(rest);
        if (!target)
            return QStringLiteral("error no visible widget ") + rest;
        click(target);
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("type") || command == QLatin1String("enter")) {
        bool valid = false;
        // A non-numeric index fails here. A negative index passes but never matches in lineEdit(),
        // so both end in the error reply.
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
    // Every command below needs the main window. Without one, even an unknown command gets this
    // error and not "unknown command".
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
    if (command == QLatin1String("activate")) {
        window->raise();
        window->activateWindow();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("quit")) {
        // The close is queued so that run() returns and the "ok" reply is written before the
        // window closes.
        QTimer::singleShot(0, window, [window] { window->close(); });
        return QStringLiteral("ok");
    }
    return QStringLiteral("error unknown command ") + command;
}

QWidget *WindowDriver::mainWindow()
{
    // The first QMainWindow among the top-level widgets. If there are several, topLevelWidgets()
    // order decides which one is returned.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

// All visible QWidget descendants of the main window, in findChildren order, or an empty list when
// there is no main window or it is hidden. isVisible() is true only when every ancestor is shown
// too.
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

// The first enabled visible widget matching any one of four names wins, so a duplicated name
// resolves to whichever widget findChildren lists first. The accessible-name test is skipped when
// that name is empty.
QWidget *WindowDriver::findTarget(const QString &target)
{
    for (QWidget *widget : visibleWidgets()) {
        if (!widget->isEnabled())
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        if ((button && button->text() == target) || widget->objectName() == target ||
            (!widget->accessibleName().isEmpty() && widget->accessibleName() == target) ||
            QLatin1String(widget->metaObject()->className()) == target)
            return widget;
    }
    return nullptr;
}

// Counts only visible, enabled line edits. The post-increment compares before counting: with edits
// A and B and index 1, A gives 0 == 1 (seen becomes 1), then B gives 1 == 1 and is returned.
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
    // Through the window system, as a mouse's button is: the window finds the widget under the
    // point and the application delivers the press and the release.
    // A widget scrolled out of sight is scrolled in first, as a user would.
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        // Each enclosing scroll area, innermost first, scrolls the widget fully into its viewport
        // with no margin, so the centre point clicked below lies on screen.
        if (auto *scroll = qobject_cast<QScrollArea *>(parent))
            scroll->ensureWidgetVisible(widget, 0, 0);
    }
    QWidget *window = widget->window();
    if (QWindow *handle = window->windowHandle()) {
        // The widget's centre is mapped into its window's coordinates, because QTest clicks the
        // QWindow and the window then picks the widget under that point.
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, widget->mapTo(window, widget->rect().center()));
        return;
    }
    // Without a native window, the press and release go straight to the widget with no hit test.
    // The centre comes from a QRectF, so a 100x30 widget is clicked at (50, 15) rather than
    // QRect's (49, 14).
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void WindowDriver::typeText(QWidget *widget, const QString &text)
{
    // Focus first, as typing would need, although the events below are sent to the widget
    // directly.
    widget->setFocus(Qt::OtherFocusReason);
    for (const QChar character : text) {
        // Key code 0 with the character as text: the widget receives the text alone, one press and
        // release per QChar.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &release);
    }
}

void WindowDriver::pressReturn(QWidget *widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    // Both the key code and the "\r" text are given, so handlers that test either one see Return.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &release);
}

namespace {

// One JSON entry of targets and at: the rectangle's position and size, kind, class, name and text.
QJsonObject targetEntry(const QRect &global, const QString &kind, const QString &className, const QString &name,
                        const QString &text)
{
    return QJsonObject{{QStringLiteral("x"), global.x()},     {QStringLiteral("y"), global.y()},
                       {QStringLiteral("w"), global.width()}, {QStringLiteral("h"), global.height()},
                       {QStringLiteral("kind"), kind},        {QStringLiteral("class"), className},
                       {QStringLiteral("name"), name},        {QStringLiteral("text"), text}};
}

// The first non-empty source wins in this order: button text, a line edit's placeholder (never its
// contents), any "text" property, then the accessible name. A widget without a "text" property
// gets index -1, whose QMetaProperty is invalid.
QString widgetText(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->placeholderText();
    if (const QMetaProperty text = widget->metaObject()->property(widget->metaObject()->indexOfProperty("text"));
        text.isValid() && !text.read(widget).toString().isEmpty())
        return text.read(widget).toString();
    return widget->accessibleName();
}

// The part of a widget that shows on screen: clipped by every parent up to its window.
QRect shownRect(const QWidget *widget)
{
    // The rectangle is moved into each parent's coordinates and cut to that parent's bounds. A
    // 200-wide child at x = 150 in a 300-wide parent keeps a width of 150.
    QRect rect = widget->rect();
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        rect.translate(w->pos());
        rect &= w->parentWidget()->rect();
    }
    const QWidget *window = widget->window();
    // A fully clipped widget returns a null rectangle. Otherwise the window-relative corner is
    // mapped to screen coordinates.
    return rect.isEmpty() ? QRect() : QRect(window->mapToGlobal(rect.topLeft()), rect.size());
}

// A suffix match on the class name, so for example a class ending in "Page" counts.
bool isScreenLike(const QString &className)
{
    static const char *const kEndings[] = {"Screen", "Sheet", "Page", "Tab", "Dialog", "Menu"};
    for (const char *ending : kEndings) {
        if (className.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

} // namespace

QString WindowDriver::targets()
{
    // Scope is the open popup, else the modal window, else the main window. scopeName changes
    // together with scope so the answer names the kind actually used.
    QWidget *scope = QApplication::activePopupWidget();
    QString scopeName = QStringLiteral("popup");
    if (!scope) {
        scope = QApplication::activeModalWidget();
        scopeName = QStringLiteral("modal");
    }
    if (!scope) {
        scope = mainWindow();
        scopeName = QStringLiteral("window");
    }
    QJsonArray items;
    QJsonArray views;
    if (!scope || !scope->isVisible())
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("scope"), QStringLiteral("none")}})
                                     .toJson(QJsonDocument::Compact));
    views.append(QLatin1String(scope->metaObject()->className()));
    // The scope itself comes first, so its class heads views and its own entry heads items.
    QList<QWidget *> widgets{scope};
    widgets += scope->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        // Skips children that belong to another window, such as a dialog parented inside the
        // scope.
        if (!widget->isVisible() || widget->window() != scope)
            continue;
        const QString className = QLatin1String(widget->metaObject()->className());
        // Screen-like classes are recorded before the enabled check, so disabled screens still
        // appear in views.
        if (isScreenLike(className))
            views.append(className);
        if (!widget->isEnabled())
            continue;
        const QRect shown = shownRect(widget);
        if (shown.isEmpty())
            continue;
        // A widget counts as a control if it can take focus or is a button. Any other shown widget
        // is listed as a plain widget.
        const bool interactive = widget->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(widget);
        QString text = widgetText(widget);
        if (text.isEmpty())
            text = widget->toolTip();
        items.append(targetEntry(shown, interactive ? QStringLiteral("control") : QStringLiteral("widget"), className,
                                 widget->objectName(), text));
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            for (QAction *action : menu->actions()) {
                // Action geometry is in the menu's coordinates and is mapped to the screen.
                // Hidden, disabled and separator actions are left out.
                const QRect geometry = menu->actionGeometry(action);
                if (action->isVisible() && action->isEnabled() && !action->isSeparator() && !geometry.isEmpty())
                    items.append(targetEntry(QRect(menu->mapToGlobal(geometry.topLeft()), geometry.size()),
                                             QStringLiteral("action"), QStringLiteral("QAction"),
                                             action->data().toString(), action->text()));
            }
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
            const QRect viewport = view->viewport()->rect();
            const QAbstractItemModel *model = view->model();
            // Only column 0 is read, and at most 40 rows that intersect the viewport are listed.
            // Rows scrolled out of view are skipped without counting toward the 40.
            for (int row = 0, shownRows = 0; row < model->rowCount(view->rootIndex()) && shownRows < 40; ++row) {
                const QModelIndex index = model->index(row, 0, view->rootIndex());
                const QRect cell = view->visualRect(index) & viewport;
                if (cell.isEmpty())
                    continue;
                ++shownRows;
                items.append(targetEntry(QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size()),
                                         QStringLiteral("row"), QStringLiteral("QModelIndex"), QString(),
                                         index.data(Qt::DisplayRole).toString()));
            }
        }
    }
    const QJsonObject answer{
        {QStringLiteral("scope"), scopeName},
        {QStringLiteral("focus"), QApplication::focusWidget()
                                      ? QLatin1String(QApplication::focusWidget()->metaObject()->className())
                                      : QLatin1String("")},
        {QStringLiteral("views"), views},
        {QStringLiteral("items"), items}};
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

QString WindowDriver::widgetsAt(const QPoint &global)
{
    // What a click at the point would reach: the widget the window system finds there, the
    // menu action under it, and every parent, for a button's label is a child of the button.
    QJsonArray chain;
    // The deepest widget at the point, or null, in which case the answer is an empty JSON array.
    QWidget *widget = QApplication::widgetAt(global);
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        if (QAction *action = menu->actionAt(menu->mapFromGlobal(global)))
            chain.append(targetEntry(QRect(global, QSize(1, 1)), QStringLiteral("action"), QStringLiteral("QAction"),
                                     action->data().toString(), action->text()));
    }
    // Walks up to the widget's window and includes it; the window's parent, if any, is not
    // reported.
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        QString text = widgetText(widget);
        if (text.isEmpty())
            text = widget->toolTip();
        chain.append(targetEntry(shownRect(widget), QStringLiteral("widget"),
                                 QLatin1String(widget->metaObject()->className()), widget->objectName(), text));
    }
    return QString::fromUtf8(QJsonDocument(chain).toJson(QJsonDocument::Compact));
}

QString WindowDriver::answerFileDialog(const QString &openPath, const QString &savePath)
{
    // Only the first visible file dialog among the top-level widgets is answered.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        const bool opens = dialog->acceptMode() == QFileDialog::AcceptOpen;
        const QString path = opens ? openPath : savePath;
        // Typed into the name field and confirmed with Return, as a user does; later, for the
        // dialog may delete itself when it closes.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return QStringLiteral("error the file dialog has no name field");
        name->setFocus(Qt::OtherFocusReason);
        name->setText(path);
        // The timer's context is the edit, so the key press is dropped if the edit is gone before
        // it fires. The reply is sent first, before the dialog accepts.
        QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
        return opens ? QStringLiteral("ok open") : QStringLiteral("ok save");
    }
    return QStringLiteral("error no file dialog");
}

// Unlike targets, every row is listed, including rows scrolled out of view, from column 0 of each
// visible item view in the main window.
QString WindowDriver::rows()
{
    QJsonArray texts;
    QWidget *window = mainWindow();
    if (window && window->isVisible()) {
        for (auto *view : window->findChildren<QAbstractItemView *>()) {
            if (!view->isVisible() || !view->model())
                continue;
            const QAbstractItemModel *model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                texts.append(model->index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString());
        }
    }
    return QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact));
}

QString WindowDriver::pressKey(const QString &name)
{
    // A key with its modifiers, as a key sequence names it ("Escape", "PgUp", "Ctrl+N").
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    // A sequence with more than one chord, such as "Ctrl+K, Ctrl+C", counts as unknown.
    if (sequence.isEmpty() || sequence.count() != 1)
        return QStringLiteral("error unknown key ") + name;
    const Qt::Key key = sequence[0].key();
    const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    // The target is the popup, else the modal window, else the active window, else the main
    // window.
    QWidget *target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        target = mainWindow();
    if (!target)
        return QStringLiteral("error no window");
    if (QWindow *handle = target->window()->windowHandle()) {
        // Through the window system, the window delivers the key to its own focus widget.
        QTest::keyClick(handle, key, modifiers);
        return QStringLiteral("ok");
    }
    // Without a native window, the key goes to the application's focus widget, or to the target
    // when nothing has focus.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : target;
    QTest::keyClick(focus, key, modifiers);
    return QStringLiteral("ok");
}
