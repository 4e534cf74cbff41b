#pragma once

#include <QComboBox>

// A drop-down that stands in a scrolling page. A wheel turned over it scrolls the page, as it
// does over the rest of the page; it steps through the entries only while the drop-down has
// the keyboard focus (clicked, or reached with Tab). Its list opens as any drop-down's does.
class PageComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PageComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
