/*
 * Answers heightForWidth from a ring of four remembered width-to-height pairs and asks QLabel only
 * on a miss. The ring is cleared when the text or font differs from the one the answers were made
 * for, or when the style, font or contents rect changes.
 */
#include "ui/WrappingLabel.h"

#include <QEvent>

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

void WrappingLabel::forget() const
{
    m_answers.fill(Answer{});
    m_next = 0;
}

int WrappingLabel::heightForWidth(int width) const
{
    if (text() != m_text || font() != m_font) {
        forget();
        m_text = text();
        m_font = font();
    }
    for (const Answer &answer : m_answers) {
        if (answer.width == width)
            return answer.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_answers[m_next] = {width, height};
    // The slot to overwrite cycles 0, 1, 2, 3, 0, so a fifth new width replaces the oldest answer.
    m_next = (m_next + 1) % m_answers.size();
    return height;
}

void WrappingLabel::changeEvent(QEvent *event)
{
    // A new style may bring new margins or a new font.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::ContentsRectChange)
        forget();
    QLabel::changeEvent(event);
}
