#pragma once

#include <QSet>
#include <QWidget>

class AppProviders;
class NavItem;
class QStackedLayout;

// The screen of the open vault: the vault list, the generator and the settings, switched by a
// bar at the bottom. Only the vault tab is built at once; the others on their first visit.
class MainScreen : public QWidget {
    Q_OBJECT
public:
    // The tabs, in the bar's order.
    static constexpr int kVaultTab = 0;
    static constexpr int kGeneratorTab = 1;
    static constexpr int kSettingsTab = 2;

    explicit MainScreen(AppProviders &providers, QWidget *parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    const QSet<int> &visitedTabs() const { return m_visitedTabs; }
    // The tab's screen, or none while it is not built.
    QWidget *tabScreen(int index) const;
    void selectTab(int index);
    NavItem *navItem(int index) const { return index >= 0 && index < 3 ? m_items[index] : nullptr; }
    // The bottom bar's height: room for its items' labels in the interface font.
    int barHeight() const;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void showSettingsTab();

private:
    void retranslate();
    void buildTab(int index);
    void refreshBar();
    void placeBar();

    AppProviders &m_providers;
    int m_selectedIndex = 0;
    QSet<int> m_visitedTabs{0};
    QWidget *m_body;
    QStackedLayout *m_stack;
    QWidget *m_slots[3] = {};
    QWidget *m_screens[3] = {};
    QWidget *m_bar;
    NavItem *m_items[3] = {};
};
