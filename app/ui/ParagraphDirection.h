#pragma once

#include <QString>
#include <Qt>

// A plain-text label takes its paragraph direction, and so its alignment, from the first strong
// letter of its text, not from the layout: an Arabic sentence that opens with a Latin name
// ("Google Drive ...") or a Latin code would stand on the left and read left to right. A
// leading direction mark gives such a text the layout's direction.
namespace ParagraphDirection {

// The text with a leading mark when its own direction differs from the layout's.
QString forLayout(const QString &text, Qt::LayoutDirection layout);
// The text without such a mark.
QString withoutMark(const QString &text);
// An absolute horizontal alignment to the layout's leading edge, for a label whose text may be
// all Latin ("CVV") in a right-to-left layout.
Qt::Alignment leadingEdge(Qt::LayoutDirection layout);

} // namespace ParagraphDirection
