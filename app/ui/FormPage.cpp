#include "ui/FormPage.h"

#include "ui/PageBackground.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace FormPage {

QVBoxLayout *addBackground(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new PageBackground(true, page);
    outer->addWidget(background);
    auto *content = new QVBoxLayout(background);
    content->setContentsMargins(12, 12, 12, 12);
    return content;
}

QVBoxLayout *addCentredColumn(QWidget *holder)
{
    auto *centre = new QHBoxLayout(holder);
    auto *column = new QWidget(holder);
    column->setMaximumWidth(400);
    centre->addStretch();
    centre->addWidget(column, 1);
    centre->addStretch();
    auto *form = new QVBoxLayout(column);
    form->setSpacing(10);
    form->addStretch();
    return form;
}

} // namespace FormPage
