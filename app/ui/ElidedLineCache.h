#pragma once

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QString>

class QPainter;
class QRect;

// One-line texts elided to a width and laid out once: a list repaints the same few dozen lines
// on every frame, and eliding and shaping them is most of a row's paint.
class ElidedLineCache {
public:
    explicit ElidedLineCache(int capacity = 512) : m_lines(capacity) {}

    // The text elided at its end to width in font, laid out; valid until the next call.
    const QStaticText &line(const QString &text, const QFont &font, int width);
    // Draws the line of text in rect, centred vertically, at the rect's left edge or, when
    // rightToLeft, at its right edge; returns the width the line takes.
    qreal draw(QPainter &painter, const QRect &rect, bool rightToLeft, const QString &text);

private:
    QCache<QString, QStaticText> m_lines;
};
