#pragma once

class QVBoxLayout;
class QWidget;

// The frame of the full pages around a password form (the unlock page, the recovery page).
namespace FormPage {

// Fills page with the decorated page background and returns the layout of its content, 12
// pixels in; the background is the layout's parent widget.
QVBoxLayout *addBackground(QWidget *page);
// Centres a column of at most 400 pixels in holder's width and returns the column's form
// layout, opened with a stretch: the caller closes it with another, so the form keeps to the
// middle of the height. The column is the layout's parent widget.
QVBoxLayout *addCentredColumn(QWidget *holder);

} // namespace FormPage
