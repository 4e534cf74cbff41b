#include "ui/DestructiveMenu.h"

#include "ui/AppTheme.h"

#include <QAction>
#include <QStyleOptionMenuItem>

DestructiveMenu::DestructiveMenu(QWidget *parent) : QMenu(parent)
{
    // The application's style sheet sets every item's text colour, over any palette: a red
    // entry needs a rule of its own, and ":default" is the one per-item state a rule can name.
    setStyleSheet(QStringLiteral("QMenu::item:default { color: %1; }").arg(AppTheme::css(AppTheme::error)));
}

void DestructiveMenu::markDestructive(QAction *action)
{
    action->setProperty("destructive", true);
}

bool DestructiveMenu::isDestructive(const QAction *action)
{
    return action && action->property("destructive").toBool();
}

void DestructiveMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    if (isDestructive(action))
        option->menuItemType = QStyleOptionMenuItem::DefaultItem;
}
