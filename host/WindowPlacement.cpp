#include "WindowPlacement.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
