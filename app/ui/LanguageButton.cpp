#include "ui/LanguageButton.h"

#include "l10n/LanguageMenu.h"
#include "ui/AppTheme.h"
#include "ui/MaterialIcon.h"

#include <QActionGroup>
#include <QMenu>

LanguageButton::LanguageButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("IconButton"));
    setCursor(Qt::PointingHandCursor);
    setIcon(MaterialIcon::icon(QStringLiteral("language"), AppTheme::primary, 24));
    setIconSize(QSize(24, 24));
    setPopupMode(QToolButton::InstantPopup);
    // Filled when it opens: shaping thirteen scripts at start-up would load every fallback font.
    auto *list = new QMenu(this);
    connect(list, &QMenu::aboutToShow, this, &LanguageButton::rebuildMenu);
    setMenu(list);
}

void LanguageButton::setCurrentCode(const QString &code)
{
    if (code == m_current)
        return;
    m_current = code;
    if (menu()->isVisible())
        rebuildMenu();
}

void LanguageButton::rebuildMenu()
{
    QMenu *list = menu();
    list->clear();
    auto *group = new QActionGroup(list);
    for (const LanguageMenuEntry &entry : LanguageMenu::entries()) {
        QAction *action = list->addAction(entry.nativeName);
        action->setCheckable(true);
        action->setChecked(entry.code == m_current);
        action->setData(entry.code);
        group->addAction(action);
        const QString code = entry.code;
        connect(action, &QAction::triggered, this, [this, code] { emit languageChosen(code); });
    }
}
