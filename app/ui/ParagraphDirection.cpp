/*
 * Adds or strips one leading Unicode direction mark so that a text's paragraph direction follows
 * the layout's, and gives an absolute alignment to the layout's leading edge.
 */
#include "ui/ParagraphDirection.h"

namespace {

constexpr char16_t kLeftToRightMark = u'\u200E';
constexpr char16_t kRightToLeftMark = u'\u200F';

} // namespace

namespace ParagraphDirection {

QString forLayout(const QString &text, Qt::LayoutDirection layout)
{
    if (text.isEmpty())
        return text;
    const bool rightToLeft = layout == Qt::RightToLeft;
    // Example: a Latin-first text in a right-to-left layout reports false against true, so it gets
    // the right-to-left mark; a text that already matches comes back unchanged.
    if (text.isRightToLeft() == rightToLeft)
        return text;
    return QChar(rightToLeft ? kRightToLeftMark : kLeftToRightMark) + text;
}

QString withoutMark(const QString &text)
{
    if (!text.isEmpty() && (text.front() == QChar(kLeftToRightMark) || text.front() == QChar(kRightToLeftMark)))
        return text.mid(1);
    return text;
}

Qt::Alignment leadingEdge(Qt::LayoutDirection layout)
{
    return Qt::AlignAbsolute | (layout == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}

} // namespace ParagraphDirection
