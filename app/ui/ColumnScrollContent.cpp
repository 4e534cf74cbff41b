/*
 * Reports as its preferred height only the column layout's minimum height, at the width the column
 * gets, plus this widget's margins.
 */
#include "ui/ColumnScrollContent.h"

#include <QLayout>

int ColumnScrollContent::heightForWidth(int width) const
{
    if (!m_column || !m_column->layout() || !layout())
        return QWidget::heightForWidth(width);
    const QMargins margins = layout()->contentsMargins();
    // Example: a width of 800 with margins of 16 and a column maximum of 600 gives 600.
    const int columnWidth = qMin(width - margins.left() - margins.right(), m_column->maximumWidth());
    return m_column->layout()->minimumHeightForWidth(columnWidth) + margins.top() + margins.bottom();
}
