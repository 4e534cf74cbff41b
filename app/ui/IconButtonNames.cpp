#include "ui/IconButtonNames.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>

IconButtonNames::IconButtonNames(QObject *owner) : QObject(owner)
{
}

IconButtonNames *IconButtonNames::install(QObject *owner)
{
    auto *names = new IconButtonNames(owner);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(names);
    return names;
}

bool IconButtonNames::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTipChange && watched->isWidgetType()) {
        // A button with a label of its own is named by it already.
        if (auto *button = qobject_cast<QAbstractButton *>(watched); button && button->text().isEmpty())
            button->setAccessibleName(button->toolTip());
    }
    return QObject::eventFilter(watched, event);
}
