#pragma once

#include <QPoint>
#include <QString>

// Input as the X server's own: every button, wheel notch and key goes through XTEST (xdotool),
// so the program gets them exactly as from a mouse and a keyboard.
class SoakInput {
public:
    enum class Wheel { up, down };

    bool click(QPoint at);
    bool wheel(QPoint at, Wheel direction, int notches);
    // A key by its X name: Tab, Return, Escape, Prior, Next, space.
    bool key(const QString &name);
    bool type(const QString &text);

private:
    static bool xdotool(const QStringList &arguments);
};
