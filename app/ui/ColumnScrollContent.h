#pragma once

#include <QPointer>
#include <QWidget>

// The widget of a scroll area around one centred column. A scroll area scrolls as soon as its
// content's preferred height for the width does not fit; this content asks only for the height
// the column cannot do without, so that the column's gaps and pictures give way first and a
// tall script's last lines or buttons are not pushed below the fold.
class ColumnScrollContent : public QWidget {
public:
    using QWidget::QWidget;

    void setColumn(QWidget *column) { m_column = column; }
    int heightForWidth(int width) const override;

private:
    QPointer<QWidget> m_column;
};
