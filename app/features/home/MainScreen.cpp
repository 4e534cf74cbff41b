#include "features/home/MainScreen.h"

#include "features/home/NavItem.h"
#include "l10n/AppLocalizations.h"
#include "state/AppProviders.h"
#include "ui/AppTheme.h"
#include "ui/SnackBarHost.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

// The bar's height for Latin scripts; a script of taller lines makes it taller.
constexpr int kBarHeight = 68;
constexpr int kBarPadding = 4;

// The translucent bar over the lower edge of the page.
class BottomBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool dark = AppTheme::isDark();
        if (!dark) {
            QLinearGradient shadow(0, 0, 0, -8);
            for (int i = 1; i <= 6; ++i)
                painter.fillRect(QRect(0, -i, width(), 1), QColor(0, 0, 0, 6 - i));
        }
        painter.fillRect(rect(),
                         dark ? AppTheme::withAlpha(QColor(0xFF0E0E13u), 0.85) : AppTheme::withAlpha(Qt::white, 0.90));
        painter.fillRect(QRect(0, 0, width(), 1), dark ? AppTheme::withAlpha(Qt::white, 0.08) : QColor(0xFFE8EEF5u));
    }
};

} // namespace

MainScreen::MainScreen(AppProviders &providers, QWidget *parent) : QWidget(parent), m_providers(providers)
{
    setObjectName(QStringLiteral("MainScreen"));
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("Page"));
    m_body->setAttribute(Qt::WA_StyledBackground, true);
    m_stack = new QStackedLayout(m_body);
    for (int i = 0; i < 3; ++i) {
        m_slots[i] = new QWidget(m_body);
        auto *holder = new QVBoxLayout(m_slots[i]);
        holder->setContentsMargins(0, 0, 0, kBarHeight);
        m_stack->addWidget(m_slots[i]);
    }
    m_bar = new BottomBar(this);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, kBarPadding, 8, kBarPadding);
    row->setSpacing(0);
    const QString icons[3][2] = {{QStringLiteral("lock"), QStringLiteral("lock_outline")},
                                 {QStringLiteral("vpn_key"), QStringLiteral("vpn_key")},
                                 {QStringLiteral("settings"), QStringLiteral("settings")}};
    for (int i = 0; i < 3; ++i) {
        m_items[i] = new NavItem(icons[i][0], icons[i][1], m_bar);
        connect(m_items[i], &NavItem::clicked, this, [this, i] { selectTab(i); });
        row->addWidget(m_items[i], 1);
    }
    connect(AppTheme::notifier(), &AppTheme::themeChanged, m_bar, qOverload<>(&QWidget::update));
    buildTab(0);
    refreshBar();
    retranslate();
}

QWidget *MainScreen::tabScreen(int index) const
{
    return index >= 0 && index < 3 ? m_screens[index] : nullptr;
}

void MainScreen::buildTab(int index)
{
    if (m_screens[index])
        return;
    const AppProviders::TabFactory factories[3] = {m_providers.vaultTab, m_providers.generatorTab,
                                                   m_providers.settingsTab};
    QWidget *screen = factories[index] ? factories[index](m_providers, m_slots[index]) : nullptr;
    if (!screen) {
        // A tab whose screen is not part of this build yet.
        screen = new QWidget(m_slots[index]);
        screen->setObjectName(QStringLiteral("TabPlaceholder"));
    }
    // A tab with a way to the settings (the vault list's way to the restores) asks for them with
    // its signal settingsRequested().
    if (screen->metaObject()->indexOfSignal("settingsRequested()") >= 0)
        connect(screen, SIGNAL(settingsRequested()), this, SLOT(showSettingsTab()));
    m_slots[index]->layout()->addWidget(screen);
    m_screens[index] = screen;
}

void MainScreen::showSettingsTab()
{
    selectTab(kSettingsTab);
}

void MainScreen::selectTab(int index)
{
    if (index < 0 || index > 2 || index == m_selectedIndex) {
        refreshBar();
        return;
    }
    m_selectedIndex = index;
    m_visitedTabs.insert(index);
    buildTab(index);
    m_stack->setCurrentIndex(index);
    refreshBar();
    // Hiding the page that held the focus hands it along the tab chain, often to another tab's
    // item, whose ring would then mark a tab that is not shown; an item's own ring stays where
    // the user took it with the keyboard.
    QWidget *focus = QApplication::focusWidget();
    const bool onOtherItem = std::any_of(std::begin(m_items), std::end(m_items),
                                         [&](NavItem *item) { return item == focus && item != m_items[index]; });
    QWidget *page = m_stack->currentWidget();
    if ((onOtherItem || !focus) && page && isVisible())
        page->setFocus(Qt::OtherFocusReason);
}

void MainScreen::refreshBar()
{
    for (int i = 0; i < 3; ++i)
        m_items[i]->setSelected(i == m_selectedIndex);
}

int MainScreen::barHeight() const
{
    return qMax(kBarHeight, m_items[0]->sizeHint().height() + 2 * kBarPadding);
}

void MainScreen::placeBar()
{
    const int bar = barHeight();
    for (QWidget *slot : m_slots)
        slot->layout()->setContentsMargins(0, 0, 0, bar);
    m_body->setGeometry(rect());
    m_bar->setGeometry(0, height() - bar, width(), bar);
    m_bar->raise();
    if (isVisible()) {
        if (SnackBarHost *snack = SnackBarHost::of(this))
            snack->setBottomInset(bar);
    }
}

void MainScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBar();
}

void MainScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Snack bars rise above the bar while the shell is up.
    if (SnackBarHost *snack = SnackBarHost::of(this))
        snack->setBottomInset(barHeight());
}

void MainScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (SnackBarHost *snack = SnackBarHost::of(this))
        snack->setBottomInset(0);
}

void MainScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // Another language's face may need a taller bar.
    if (event->type() == QEvent::FontChange)
        placeBar();
}

void MainScreen::retranslate()
{
    const AppLocalizations *loc = AppLocalizations::of(this);
    if (!loc)
        return;
    const QString labels[3] = {loc->vault(), loc->generator(), loc->settings()};
    for (int i = 0; i < 3; ++i) {
        m_items[i]->setText(labels[i]);
        m_items[i]->setAccessibleName(labels[i]);
    }
}
