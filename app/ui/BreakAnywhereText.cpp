/*
 * Implements a read-only text view whose height follows its width. heightForWidth lays out a copy
 * of the document at the asked width, and sizeHint reports that height. resizeEvent asks the
 * layout again when the height changes, and a font change does the same.
 */
#include "ui/BreakAnywhereText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <memory>

BreakAnywhereText::BreakAnywhereText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setContextMenuPolicy(Qt::NoContextMenu);
    // With no document margin and no frame, the measured document height is the widget's whole
    // height.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void BreakAnywhereText::setText(const QString &text)
{
    // The new text can take a different number of lines, so the layout must ask heightForWidth
    // again.
    setPlainText(text);
    updateGeometry();
}

int BreakAnywhereText::lineCount() const
{
    // Counts the lines of the first block, and returns 0 while that block has no layout yet.
    const QTextLayout *layout = document()->firstBlock().layout();
    return layout ? layout->lineCount() : 0;
}

int BreakAnywhereText::heightForWidth(int width) const
{
    // The document laid out at that width, as the view itself will lay it out.
    const int frame = 2 * frameWidth();
    // A clone is laid out so the view's own document keeps its width. The unique_ptr deletes the
    // clone on return. A width of 0 is clamped to 1 so the layout still gets a positive width. The
    // ceil rounds a height such as 37.4 up to 38, so the last line is not clipped.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setDefaultTextOption(document()->defaultTextOption());
    copy->setDocumentMargin(document()->documentMargin());
    copy->setTextWidth(qMax(1, width - frame));
    return int(std::ceil(copy->size().height())) + frame;
}

QSize BreakAnywhereText::sizeHint() const
{
    const int width = QTextEdit::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize BreakAnywhereText::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, metrics.lineSpacing()};
}

void BreakAnywhereText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width can change the number of lines: the layout asks for the height again.
    const int wanted = heightForWidth(width());
    // m_lastHeight starts at -1, so the first resize always calls updateGeometry. After that, only
    // a change in height does, and an unchanged height does not ask the layout again.
    if (wanted != m_lastHeight) {
        m_lastHeight = wanted;
        updateGeometry();
    }
}

void BreakAnywhereText::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}
